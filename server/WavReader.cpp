/*
 * Turns a complete WAV image held in memory into interleaved 16-bit samples. readWav checks the
 * RIFF header and then walks the chunks in file order: a fmt chunk goes through readFormat, and
 * the first data chunk is decoded with the channel count found there and ends the walk. The byte
 * accessors do no range checks, so a caller must first prove that the bytes it asks for exist. A
 * breach of the layout throws, so partial audio is never returned.
 */
#include "server/WavReader.h"

#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace parlendo::standin {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint16_t u16(std::size_t at) const {
        // The bytes widen to int before the shift, so the high byte is kept: 0x34 followed by 0x12
        // gives 0x1234.
        return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    }
    std::string_view tag(std::size_t at) const {
        return {reinterpret_cast<const char*>(bytes_.data() + at), 4};
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

struct Format {
    std::uint16_t channels;
    std::uint32_t sampleRate;
};

Format readFormat(const ByteReader& in, std::size_t at, std::uint32_t size) {
    if (size < 16) throw WavError(fmt::format("the fmt chunk is {} bytes; at least 16 expected", size));
    std::uint16_t format = in.u16(at);
    // The size test keeps the read at offset 24 inside the chunk. A shorter extensible chunk keeps
    // its tag and is refused below as not PCM.
    if (format == kFormatExtensible && size >= 40) format = in.u16(at + 24);  // the sub-format's tag
    const std::uint16_t channels = in.u16(at + 2);
    const std::uint32_t sampleRate = in.u32(at + 4);
    const std::uint32_t byteRate = in.u32(at + 8);
    const std::uint16_t blockAlign = in.u16(at + 12);
    const std::uint16_t bits = in.u16(at + 14);
    if (format != kFormatPcm) throw WavError(fmt::format("audio format {} is not integer PCM", format));
    if (bits != 16) throw WavError(fmt::format("{} bits per sample; 16 expected", bits));
    if (channels == 0) throw WavError("the file has no channels");
    if (blockAlign != channels * 2)
        throw WavError(fmt::format("block align {} does not fit {} channels", blockAlign, channels));
    // Multiplied in 64 bits so that a huge sample rate cannot wrap around to a matching value.
    // Stereo at 44100 Hz has a block align of 4 and so needs a byte rate of 176400.
    if (byteRate != std::uint64_t{sampleRate} * blockAlign) {
        throw WavError(fmt::format("byte rate {} does not match {} Hz", byteRate, sampleRate));
    }
    return {channels, sampleRate};
}

}  // namespace

WavAudio readWav(std::span<const std::uint8_t> bytes) {
    const ByteReader in(bytes);
    if (bytes.size() < 12 || in.tag(0) != "RIFF" || in.tag(8) != "WAVE")
        throw WavError("not a RIFF/WAVE file");
    // The stored size leaves out the first eight bytes. Bytes beyond this end are ignored, while a
    // size larger than the buffer is refused, which keeps the reads below in range.
    const std::uint64_t end = std::uint64_t{in.u32(4)} + 8;
    if (end > bytes.size())
        throw WavError(fmt::format("the RIFF size says {} bytes; the file has {}", end, bytes.size()));

    std::optional<Format> format;
    std::size_t at = 12;
    while (at + 8 <= end) {
        const std::string_view id = in.tag(at);
        const std::uint32_t size = in.u32(at + 4);
        const std::size_t body = at + 8;
        if (body + std::uint64_t{size} > end)
            throw WavError(fmt::format("the {} chunk runs past the end", id));
        if (id == "fmt ") {
            format = readFormat(in, body, size);
        } else if (id == "data") {
            if (!format) throw WavError("the data chunk comes before the fmt chunk");
            // With two channels a frame takes 4 bytes: 12 bytes give three frames, or six samples,
            // and 10 bytes are refused. The divisor is never zero because readFormat refuses zero
            // channels.
            if (size % (format->channels * 2) != 0)
                throw WavError("the data chunk ends inside a sample frame");
            WavAudio audio{format->sampleRate, format->channels, std::vector<std::int16_t>(size / 2)};
            for (std::size_t i = 0; i < audio.samples.size(); ++i) {
                audio.samples[i] = static_cast<std::int16_t>(in.u16(body + 2 * i));
            }
            return audio;
        }
        // An odd size of 5 moves on by 14 bytes: 8 of header, 5 of body and 1 of padding.
        at = body + size + (size & 1);  // chunks are padded to an even length
    }
    throw WavError(format ? "the file has no data chunk" : "the file has no fmt chunk");
}

}  // namespace parlendo::standin
