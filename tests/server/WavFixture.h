/*
 * Assembles a RIFF/WAVE file in memory from a WavSpec, writing chunk contents before the sizes
 * that depend on them. The spec is not checked, so tests can also ask for headers that a reader
 * has to reject.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/Bytes.h"

// WAV files built byte by byte, for the stand-in's tests.
namespace parlendo::standin::testing {

// Writes the low byte first whatever the host's byte order, as WAV requires. Bits above the lower
// 16 are dropped.
inline void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
inline void putTag(Bytes& out, std::string_view tag) {
    out.insert(out.end(), tag.begin(), tag.end());
}

struct WavSpec {
    std::uint16_t format = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 16000;
    std::uint16_t bits = 16;
    std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768};
    bool extraChunk = false;
};

inline Bytes makeWav(const WavSpec& spec) {
    Bytes fmt;
    put16(fmt, spec.format);
    put16(fmt, spec.channels);
    put32(fmt, spec.rate);
    // Bytes per second; the default spec gives 16000 * 1 * 16 / 8 = 32000.
    put32(fmt, spec.rate * spec.channels * spec.bits / 8);
    put16(fmt, static_cast<std::uint16_t>(spec.channels * spec.bits / 8));
    put16(fmt, spec.bits);
    Bytes body;
    putTag(body, "WAVE");
    putTag(body, "fmt ");
    put32(body, static_cast<std::uint32_t>(fmt.size()));
    body.insert(body.end(), fmt.begin(), fmt.end());
    if (spec.extraChunk) {
        putTag(body, "LIST");
        put32(body, 3);
        body.insert(body.end(), {'a', 'b', 'c', 0});  // odd size, padded
    }
    putTag(body, "data");
    put32(body, static_cast<std::uint32_t>(spec.samples.size() * 2));
    for (std::int16_t s : spec.samples) put16(body, static_cast<std::uint16_t>(s));
    Bytes out;
    putTag(out, "RIFF");
    // The size leaves out the tag and the size field itself: the default spec has a 46-byte body
    // in a 54-byte file.
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace parlendo::standin::testing
