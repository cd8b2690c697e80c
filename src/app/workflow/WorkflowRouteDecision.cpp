/*
 * Spells a delivery action as the text the audit log records.
 */
#include "app/workflow/WorkflowRouteDecision.h"

namespace parlendo {

std::string_view rawValue(WorkflowDeliveryAction action) noexcept {
    switch (action) {
        case WorkflowDeliveryAction::paste:
            return "paste";
        case WorkflowDeliveryAction::copyOnly:
            return "copyOnly";
    }
    // Reached only by a value outside the enumerators.
    return "paste";
}

}  // namespace parlendo
