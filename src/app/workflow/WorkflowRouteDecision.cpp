#include "app/workflow/WorkflowRouteDecision.h"

namespace parlendo {

std::string_view rawValue(WorkflowDeliveryAction action) noexcept {
    switch (action) {
        case WorkflowDeliveryAction::paste:
            return "paste";
        case WorkflowDeliveryAction::copyOnly:
            return "copyOnly";
    }
    return "paste";
}

std::optional<WorkflowDeliveryAction> workflowDeliveryActionFromRawValue(std::string_view rawValue) noexcept {
    if (rawValue == "paste") return WorkflowDeliveryAction::paste;
    if (rawValue == "copyOnly") return WorkflowDeliveryAction::copyOnly;
    return std::nullopt;
}

}  // namespace parlendo
