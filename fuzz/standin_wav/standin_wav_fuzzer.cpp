// The stand-in server's reader of uploaded WAV files.
#include <cstdlib>

#include "server/WavReader.h"

// Reads any bytes as WAV: WavError is a normal outcome, but a successful read must give whole
// frames of at least one channel.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo::standin;
    try {
        const WavAudio audio = readWav(std::span<const std::uint8_t>(data, size));
        if (audio.channels == 0 || audio.samples.size() % audio.channels != 0) std::abort();
    } catch (const WavError&) {
    }
    return 0;
}
