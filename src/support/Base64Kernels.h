#pragma once

#include <cstddef>
#include <cstdint>

namespace parlendo::base64kernel {

// Encoders of whole base64 groups, for encodeBase64 to pick from by what the processor offers. Each
// encodes a prefix of [data, data + size) that is a multiple of three bytes, writes its four
// symbols per group to out, and returns the prefix's length; the caller encodes the rest.

// Portable, two symbols per table look-up: encodes every whole group.
std::size_t encodeWithTable(const std::uint8_t* data, std::size_t size, char* out);

#if defined(__x86_64__)
// Twelve bytes per step, reading up to four bytes past each step's input within size.
std::size_t encodeSse41(const std::uint8_t* data, std::size_t size, char* out);
// Twenty-four bytes per step, under the same condition.
std::size_t encodeAvx2(const std::uint8_t* data, std::size_t size, char* out);

inline bool sse41Supported() {
    return __builtin_cpu_supports("sse4.1");
}
inline bool avx2Supported() {
    return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace parlendo::base64kernel
