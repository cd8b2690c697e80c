/*
 * Turns a control mode into its text form and back; the way back compares against the forward
 * mapping, so the two always agree.
 */
#include "app/RecordingControlMode.h"

namespace parlendo {

std::string_view rawValue(RecordingControlMode mode) noexcept {
    return mode == RecordingControlMode::pushToTalk ? "pushToTalk" : "toggle";
}

std::optional<RecordingControlMode> recordingControlModeFromRawValue(std::string_view rawValue) noexcept {
    for (const auto mode : kAllRecordingControlModes) {
        // The parameter hides the function of the same name, hence the qualified call.
        if (parlendo::rawValue(mode) == rawValue) return mode;
    }
    return std::nullopt;
}

}  // namespace parlendo
