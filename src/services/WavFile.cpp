#include "services/WavFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/Base64.h"

namespace parlendo {
namespace {

// Raw bytes per base64 step: a multiple of 3, so that no base64 group straddles two steps, and
// small enough that the converted samples are still in the first-level cache when encoded.
constexpr std::size_t kChunkBytes = 3 * 4096;

void putUint16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putUint32(std::uint8_t* at, std::uint32_t value) {
    putUint16(at, static_cast<std::uint16_t>(value));
    putUint16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Writes count samples as little-endian pcmValue's, two bytes each.
void putPcm(const float* samples, std::size_t count, std::uint8_t* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // pcmValue eight samples at a time. The minimum with 1 comes first and takes 1 for NaN as well
    // (minps yields its second operand when either is NaN); then the maximum with -1, the
    // single-precision product and the truncation, as in pcmValue. Results fit 16 bits unsaturated.
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minusOne = _mm_set1_ps(-1.0f);
    const __m128 scale = _mm_set1_ps(32767.0f);
    const auto scaled = [&](const float* at) {
        const __m128 clamped = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(at), one), minusOne);
        return _mm_cvttps_epi32(_mm_mul_ps(clamped, scale));
    };
    for (; i + 8 <= count; i += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(samples + std::min(i + 1024, count)), _MM_HINT_T0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                         _mm_packs_epi32(scaled(samples + i), scaled(samples + i + 4)));
    }
#endif
    for (; i < count; ++i) putUint16(out + 2 * i, static_cast<std::uint16_t>(WavFile::pcmValue(samples[i])));
}

}  // namespace

bool WavFile::withinLimits(std::size_t sampleCount, double sampleRate) {
    // The rate and twice the rate must both fit the header's unsigned 32-bit fields.
    return std::isfinite(sampleRate) && sampleRate > -1.0 && sampleRate < 2147483648.0 &&
           sampleCount <= kMaxSamples;
}

std::optional<WavFile> WavFile::make(std::span<const float> samples, double sampleRate) {
    if (!withinLimits(samples.size(), sampleRate)) return std::nullopt;
    return WavFile(samples, static_cast<std::uint32_t>(std::trunc(sampleRate)));
}

std::int16_t WavFile::pcmValue(float sample) {
    if (!(sample < 1.0f)) return 32767;  // also NaN
    const float clamped = sample > -1.0f ? sample : -1.0f;
    const float scaled = clamped * 32767.0f;
    return static_cast<std::int16_t>(scaled);
}

void WavFile::writeHeader(std::uint8_t* header) const {
    const auto dataSize = static_cast<std::uint32_t>(2 * samples_.size());
    std::memcpy(header, "RIFF", 4);
    putUint32(header + 4, 36 + dataSize);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putUint32(header + 16, 16);
    putUint16(header + 20, 1);  // integer PCM
    putUint16(header + 22, 1);  // one channel
    putUint32(header + 24, sampleRate_);
    putUint32(header + 28, 2 * sampleRate_);
    putUint16(header + 32, 2);   // block align
    putUint16(header + 34, 16);  // bits per sample
    std::memcpy(header + 36, "data", 4);
    putUint32(header + 40, dataSize);
}

void WavFile::read(std::size_t offset, std::uint8_t* out, std::size_t count) const {
    if (count == 0) return;
    if (offset < kHeaderSize) {
        std::array<std::uint8_t, kHeaderSize> header;
        writeHeader(header.data());
        const std::size_t n = std::min(count, kHeaderSize - offset);
        std::memcpy(out, header.data() + offset, n);
        out += n;
        offset += n;
        count -= n;
        if (count == 0) return;
    }
    std::size_t index = (offset - kHeaderSize) / 2;
    if ((offset - kHeaderSize) % 2 == 1) {  // starts on the high byte of a sample
        *out++ = static_cast<std::uint8_t>(static_cast<std::uint16_t>(pcmValue(samples_[index++])) >> 8);
        --count;
    }
    putPcm(samples_.data() + index, count / 2, out);
    if (count % 2 == 1) {
        out[count - 1] =
            static_cast<std::uint8_t>(static_cast<std::uint16_t>(pcmValue(samples_[index + count / 2])));
    }
}

std::size_t WavFile::base64Length() const {
    return base64EncodedLength(size());
}

void WavFile::appendBase64(std::string& out) const {
    out.reserve(out.size() + base64Length());
    std::array<std::uint8_t, kChunkBytes> raw;
    const std::size_t total = size();
    for (std::size_t offset = 0; offset < total; offset += kChunkBytes) {
        const std::size_t count = std::min(kChunkBytes, total - offset);
        read(offset, raw.data(), count);
        parlendo::appendBase64(out, raw.data(), count);
    }
}

void WavFile::readBase64(std::size_t offset, char* out, std::size_t count) const {
    std::array<std::uint8_t, kChunkBytes> raw;
    const std::size_t total = size();
    std::size_t byteOffset = offset / 4 * 3;  // where the base64 group holding offset starts
    std::size_t skip = offset % 4;
    while (count > 0) {
        if (skip != 0 || count < 4) {
            // A group cut by either end of the range: encode it apart and keep its part.
            const std::size_t bytes = std::min<std::size_t>(3, total - byteOffset);
            read(byteOffset, raw.data(), bytes);
            std::array<char, 4> group;
            encodeBase64(raw.data(), bytes, group.data());
            const std::size_t n = std::min(count, 4 - skip);
            std::memcpy(out, group.data() + skip, n);
            out += n;
            count -= n;
            skip = 0;
            byteOffset += bytes;
            continue;
        }
        // Whole groups, straight into out; only the file's last one may be short and padded.
        const std::size_t bytes = std::min({kChunkBytes, count / 4 * 3, total - byteOffset});
        read(byteOffset, raw.data(), bytes);
        encodeBase64(raw.data(), bytes, out);
        const std::size_t n = base64EncodedLength(bytes);
        out += n;
        count -= n;
        byteOffset += bytes;
    }
}

}  // namespace parlendo
