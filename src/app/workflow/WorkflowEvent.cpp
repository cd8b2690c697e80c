/*
 * Maps the case an event holds to the fixed name that the audit hook logs.
 */
#include "app/workflow/WorkflowEvent.h"

namespace parlendo {
namespace {

// A case added to the variant needs an overload here, or std::visit won't compile.
struct CaseName {
    std::string_view operator()(const WorkflowEvent::TranscriptionCommitted&) const {
        return "transcriptionCommitted";
    }
    std::string_view operator()(const WorkflowEvent::CommandExecuted&) const { return "commandExecuted"; }
    std::string_view operator()(const WorkflowEvent::TextPasted&) const { return "textPasted"; }
};

}  // namespace

std::string_view WorkflowEvent::name() const noexcept {
    return std::visit(CaseName{}, value);
}

}  // namespace parlendo
