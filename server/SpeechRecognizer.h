#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <string>

namespace parlendo::standin {

// Turns speech into words.
class SpeechRecognizer {
  public:
    virtual ~SpeechRecognizer() = default;
    // The words heard in 16 kHz mono 16-bit samples, separated by single spaces; empty when none
    // were. Throws CancellationError once the token is stopped. Callable from any thread.
    virtual std::string recognize(std::span<const std::int16_t> samples, std::stop_token stop) = 0;
};

}  // namespace parlendo::standin
