#include "support/Base64Kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Each step spreads three input bytes a, b, c over one 32-bit lane as [b, a, c, b], so that two
// multiplies move the four 6-bit fields into the lane's four bytes: the high-half product of
// (a, c)'s masked bits and the low-half product of (a, b)'s. A symbol is then the field plus an
// offset chosen by its range: A-Z, a-z, 0-9, "+" and "/".

namespace parlendo::base64kernel {

namespace {

// Per 128 bits, repeated for the 256-bit step, since byte shuffles stay within 128-bit halves.
alignas(32) constexpr std::int8_t kSpread[32] = {1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,
                                                 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10};
// Indexed by 0 for fields 0-25, 1 for 26-51, 2-11 for 52-61, 12 for 62 and 13 for 63.
alignas(32) constexpr std::int8_t kOffsets[32] = {65, 71,  -4,  -4, -4, -4, -4,  -4,  -4, -4, -4,
                                                  -4, -19, -16, 0,  0,  65, 71,  -4,  -4, -4, -4,
                                                  -4, -4,  -4,  -4, -4, -4, -19, -16, 0,  0};

}  // namespace

__attribute__((target("sse4.1"))) std::size_t encodeSse41(const std::uint8_t* data, std::size_t size,
                                                          char* out) {
    const __m128i spread = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread));
    const __m128i offsets = _mm_load_si128(reinterpret_cast<const __m128i*>(kOffsets));
    const __m128i maskHigh = _mm_set1_epi32(0x0FC0FC00);
    const __m128i shiftHigh = _mm_set1_epi32(0x04000040);
    const __m128i maskLow = _mm_set1_epi32(0x003F03F0);
    const __m128i shiftLow = _mm_set1_epi32(0x01000010);
    std::size_t i = 0;
    for (; i + 16 <= size; i += 12, out += 16) {
        const __m128i in =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), spread);
        const __m128i fields = _mm_or_si128(_mm_mulhi_epu16(_mm_and_si128(in, maskHigh), shiftHigh),
                                            _mm_mullo_epi16(_mm_and_si128(in, maskLow), shiftLow));
        const __m128i range =
            _mm_sub_epi8(_mm_subs_epu8(fields, _mm_set1_epi8(51)), _mm_cmpgt_epi8(fields, _mm_set1_epi8(25)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_add_epi8(fields, _mm_shuffle_epi8(offsets, range)));
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t encodeAvx2(const std::uint8_t* data, std::size_t size,
                                                       char* out) {
    const __m256i spread = _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread));
    const __m256i offsets = _mm256_load_si256(reinterpret_cast<const __m256i*>(kOffsets));
    const __m256i maskHigh = _mm256_set1_epi32(0x0FC0FC00);
    const __m256i shiftHigh = _mm256_set1_epi32(0x04000040);
    const __m256i maskLow = _mm256_set1_epi32(0x003F03F0);
    const __m256i shiftLow = _mm256_set1_epi32(0x01000010);
    std::size_t i = 0;
    for (; i + 28 <= size; i += 24, out += 32) {
        // Twelve bytes into each 128-bit half.
        const __m256i loaded = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 12)), 1);
        const __m256i in = _mm256_shuffle_epi8(loaded, spread);
        const __m256i fields = _mm256_or_si256(_mm256_mulhi_epu16(_mm256_and_si256(in, maskHigh), shiftHigh),
                                               _mm256_mullo_epi16(_mm256_and_si256(in, maskLow), shiftLow));
        const __m256i range = _mm256_sub_epi8(_mm256_subs_epu8(fields, _mm256_set1_epi8(51)),
                                              _mm256_cmpgt_epi8(fields, _mm256_set1_epi8(25)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_add_epi8(fields, _mm256_shuffle_epi8(offsets, range)));
    }
    return i;
}

}  // namespace parlendo::base64kernel

#endif
