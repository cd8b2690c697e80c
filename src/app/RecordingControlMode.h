#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace parlendo {

// How the hotkey controls recording: each press toggles, or recording lasts while it is held.
enum class RecordingControlMode : std::uint8_t { toggle, pushToTalk };

inline constexpr std::array<RecordingControlMode, 2> kAllRecordingControlModes = {
    RecordingControlMode::toggle, RecordingControlMode::pushToTalk};

// "toggle" or "pushToTalk".
std::string_view rawValue(RecordingControlMode mode) noexcept;
// Exactly one of the raw values; anything else gives nothing.
std::optional<RecordingControlMode> recordingControlModeFromRawValue(std::string_view rawValue) noexcept;

}  // namespace parlendo
