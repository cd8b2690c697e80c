#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace parlendo {

// A mono 16-bit PCM WAV file (RIFF/WAVE, a 44-byte header, then the samples), described by the
// float samples it is made from. Its bytes are produced on demand, so an upload can be written
// straight into a request body without holding the file or its base64 text a second time. The
// samples are borrowed: they must outlive the WavFile.
class WavFile {
  public:
    static constexpr std::size_t kHeaderSize = 44;
    // The largest count whose RIFF size (36 + 2n) fits the 32-bit header field.
    static constexpr std::size_t kMaxSamples = 2'147'483'629;

    // Nothing when the file cannot describe the input (see withinLimits). The rate is truncated
    // toward zero.
    static std::optional<WavFile> make(std::span<const float> samples, double sampleRate);
    // Whether the header's 32-bit fields can hold the sizes and rates: a finite rate in (-1, 2^31)
    // and at most kMaxSamples samples.
    static bool withinLimits(std::size_t sampleCount, double sampleRate);

    std::size_t size() const { return kHeaderSize + 2 * samples_.size(); }
    std::uint32_t sampleRate() const { return sampleRate_; }

    // Writes bytes [offset, offset + count) of the file to out; the range must lie within size().
    void read(std::size_t offset, std::uint8_t* out, std::size_t count) const;

    // Length of the file's base64 text.
    std::size_t base64Length() const;
    // Standard base64 of the file (padded, no line breaks), appended to out in one pass over the
    // samples: each chunk of the file is converted and encoded straight into out, which grows at
    // most once.
    void appendBase64(std::string& out) const;
    // Writes characters [offset, offset + count) of the file's base64 text to out; the range must
    // lie within base64Length(). Only the samples behind that range are converted.
    void readBase64(std::size_t offset, char* out, std::size_t count) const;

    // One sample as 16-bit PCM: 1.0 and above (and NaN) give 32767; -1.0 and below give -32767;
    // anything between is scaled by 32767 in single precision and truncated toward zero.
    static std::int16_t pcmValue(float sample);

  private:
    WavFile(std::span<const float> samples, std::uint32_t sampleRate)
        : samples_(samples), sampleRate_(sampleRate) {}

    void writeHeader(std::uint8_t* header) const;

    std::span<const float> samples_;
    std::uint32_t sampleRate_;
};

// The WAV file of the samples at the rate, or nothing outside the limits of WavFile::make.
inline std::optional<WavFile> encodeWAV(std::span<const float> samples, double sampleRate) {
    return WavFile::make(samples, sampleRate);
}

}  // namespace parlendo
