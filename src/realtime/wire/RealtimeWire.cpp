/*
 * Converts float samples into the bytes of a realtime audio message, and reads the header and the
 * JSON type of a message back. Samples go out low byte first through pcm16Sample, while the
 * header's integers go through the big-endian helpers, so the two byte orders must stay apart.
 * Nothing here keeps state between calls.
 */
#include "realtime/wire/RealtimeWire.h"

#include <algorithm>
#include <cmath>

namespace parlendo::realtime {
namespace {

// Takes the top byte first: 300 in 4 bytes starts at shift 24 and gives 00 00 01 2C.
void appendBigEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint64_t readBigEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    // The cast to unsigned matters where char is signed: a byte such as 0xFF would otherwise widen
    // to all ones and overwrite the bytes already read.
    for (const char c : bytes) value = (value << 8) | static_cast<std::uint8_t>(c);
    return value;
}

}  // namespace

std::int64_t frameLength(std::int64_t frameMs) noexcept {
    return frameMs > kMinFrameMs ? frameMs : kMinFrameMs;
}

std::int64_t frameBytes(std::int64_t frameMS) noexcept {
    return std::max(frameMS * kBytesPerMs, kMinFrameMs * kBytesPerMs);
}

std::uint32_t frameDuration(std::size_t pcmBytes, std::int64_t frameMS) noexcept {
    const std::uint64_t ms = pcmBytes / static_cast<std::uint64_t>(kBytesPerMs);
    // The upper bound is kept at 1 or more because clamp is undefined when its bounds cross. For
    // 3300 bytes and a frameMS of 100, 103 ms is cut to 100.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max<std::int64_t>(frameMS, 1));
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(ms, 1, limit));
}

std::int16_t pcm16Sample(float sample) noexcept {
    // NaN is tested first: converting it to an integer is undefined.
    if (std::isnan(sample) || sample >= 1.0f) return 32767;
    const float scaled = std::max(sample, -1.0f) * 32767.0f;
    return static_cast<std::int16_t>(scaled);
}

void appendPcm16(std::string& out, std::span<const float> samples) {
    const std::size_t start = out.size();
    out.resize(start + samples.size() * 2);
    // Taken after the resize, which may move the buffer.
    char* at = out.data() + start;
    for (const float sample : samples) {
        // Made unsigned so that the shift brings in zeros: -32767 is 0x8001 and is written as 01
        // 80.
        const auto value = static_cast<std::uint16_t>(pcm16Sample(sample));
        *at++ = static_cast<char>(value & 0xFF);
        *at++ = static_cast<char>(value >> 8);
    }
}

std::string pcm16Data(std::span<const float> samples) {
    std::string out;
    appendPcm16(out, samples);
    return out;
}

std::string audioFrame(std::uint64_t sequence, std::uint32_t durationMs, std::string_view pcm) {
    std::string frame;
    frame.reserve(kFrameHeaderBytes + pcm.size());
    frame.push_back(static_cast<char>(kAudioFrameKind));
    appendBigEndian(frame, sequence, 8);
    appendBigEndian(frame, durationMs, 4);
    appendBigEndian(frame, 1, 4);
    frame.append(pcm);
    return frame;
}

std::optional<FrameHeader> readFrameHeader(std::string_view message) noexcept {
    // Must come first: substr throws when it starts past the end, and an exception in a noexcept
    // function ends the process.
    if (message.size() < kFrameHeaderBytes) return std::nullopt;
    return FrameHeader{static_cast<std::uint8_t>(message[0]), readBigEndian(message.substr(1, 8)),
                       static_cast<std::uint32_t>(readBigEndian(message.substr(9, 4))),
                       static_cast<std::uint32_t>(readBigEndian(message.substr(13, 4)))};
}

std::optional<std::string> messageType(const json::Json& message) {
    if (!message.is_object()) return std::nullopt;
    const auto found = message.find("type");
    if (found == message.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace parlendo::realtime
