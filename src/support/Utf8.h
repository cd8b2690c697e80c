#pragma once

#include <cstddef>

// Shared by the JSON writer and the text helpers, which both validate UTF-8 in their own loops.
namespace parlendo::utf8 {

// Length of the well-formed UTF-8 sequence starting at p (1 to 4), or 0 when the bytes there
// are not one (overlong forms, surrogates, code points past U+10FFFF, truncated sequences).
inline std::size_t sequenceLength(const char* p, const char* end) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const auto avail = static_cast<std::size_t>(end - p);
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    const auto cont = [&](std::size_t i) { return (at(i) & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF) return avail >= 2 && cont(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (avail < 3 || !cont(1) || !cont(2)) return 0;
        if (lead == 0xE0 && at(1) < 0xA0) return 0;  // overlong
        if (lead == 0xED && at(1) > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (avail < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
        if (lead == 0xF0 && at(1) < 0x90) return 0;  // overlong
        if (lead == 0xF4 && at(1) > 0x8F) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace parlendo::utf8
