#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/Error.h"

namespace parlendo::standin {

// A WAV file that cannot be read as 16-bit PCM.
class WavError : public Error {
  public:
    explicit WavError(std::string description) : Error("Standin.Wav", 1, std::move(description)) {}
};

struct WavAudio {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::vector<std::int16_t> samples;  // interleaved when there are several channels
};

// Reads a RIFF/WAVE file of 16-bit integer PCM ("fmt " and "data" chunks; other chunks are
// skipped). Throws WavError naming what is wrong.
WavAudio readWav(std::span<const std::uint8_t> bytes);

}  // namespace parlendo::standin
