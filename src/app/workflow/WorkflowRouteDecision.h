#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parlendo {

// How a finished text reaches the user: pasted into the front application, or only left on
// the clipboard.
enum class WorkflowDeliveryAction : std::uint8_t { paste, copyOnly };

// "paste" or "copyOnly".
std::string_view rawValue(WorkflowDeliveryAction action) noexcept;

// A routing hook's choice; reason is a short machine-readable cause such as "default" or
// "sensitiveTargetApp:com.bitwarden.desktop".
struct WorkflowRouteDecision {
    WorkflowDeliveryAction action = WorkflowDeliveryAction::paste;
    std::string reason;

    bool operator==(const WorkflowRouteDecision&) const = default;
};

}  // namespace parlendo
