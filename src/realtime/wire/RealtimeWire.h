#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/Json.h"

// The realtime stream's wire format: audio frames, 16-bit PCM and message types. Pure functions,
// shared by the client and the stand-in server.
namespace parlendo::realtime {

constexpr std::int64_t kMinFrameMs = 100;
constexpr std::int64_t kBytesPerMs = 32;  // 16 kHz, 2 bytes a sample
constexpr std::int64_t kWindow = 12;      // frames that may be out without an acknowledgement
constexpr std::size_t kFrameHeaderBytes = 17;
constexpr std::uint8_t kAudioFrameKind = 0x01;

// The frame length for the server's "frameMs": the value itself from 101 on, else 100.
std::int64_t frameLength(std::int64_t frameMs) noexcept;
// Bytes of a full frame: frameMS x 32, at least 3200. frameMS must fit the frame's 32-bit duration.
std::int64_t frameBytes(std::int64_t frameMS) noexcept;
// The duration field for a frame of that many PCM bytes: bytes / 32, at least 1, at most frameMS.
std::uint32_t frameDuration(std::size_t pcmBytes, std::int64_t frameMS) noexcept;

// One sample as signed 16-bit: 32767 at or above 1 and for NaN, else max(s, -1) x 32767 in single
// precision truncated toward zero (so -1 gives -32767).
std::int16_t pcm16Sample(float sample) noexcept;
// The samples as 16-bit little-endian PCM, appended to out.
void appendPcm16(std::string& out, std::span<const float> samples);
std::string pcm16Data(std::span<const float> samples);

// A binary audio message: 0x01, sequence (u64 BE), duration (u32 BE), 1 (u32 BE), the PCM.
std::string audioFrame(std::uint64_t sequence, std::uint32_t durationMs, std::string_view pcm);

struct FrameHeader {
    std::uint8_t kind = 0;
    std::uint64_t sequence = 0;
    std::uint32_t durationMs = 0;
    std::uint32_t fixed = 0;
};
// The header of a received frame; nothing when the message is shorter than a header.
std::optional<FrameHeader> readFrameHeader(std::string_view message) noexcept;

// The message's "type" when it is a string.
std::optional<std::string> messageType(const json::Json& message);
}  // namespace parlendo::realtime
