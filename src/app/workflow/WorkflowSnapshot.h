#pragma once

#include <optional>
#include <string>

#include "support/Date.h"

namespace parlendo {

// What a hook knows about the moment of a call: the application state as it was when a runner
// started. A plain value, copied into every hook call.
struct WorkflowSnapshot {
    std::string formatId;       // the current structure's raw value, e.g. "email"
    std::string recordingMode;  // "toggle" or "pushToTalk"
    bool isRecording = false;
    std::optional<std::string> hostAppBundleId;  // absent when the target has none
    std::string hostAppName;
    Date timestamp;

    bool operator==(const WorkflowSnapshot&) const = default;
};

}  // namespace parlendo
