#include "app/MacAppState.h"

#include "platform/AccessibilityTrust.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr const char* kManualPasteTrigger = "manual-paste";
constexpr const char* kMissingPermissionReason = "missingAccessibilityPermission";
constexpr const char* kPasteFailedReason = "pasteKeysFailed";

}  // namespace

WorkflowSnapshot MacAppState::makeWorkflowSnapshot() {
    refreshTargetApp();
    return WorkflowSnapshot{
        .formatId = std::string(currentStructure.get().rawValue()),
        .recordingMode = std::string(rawValue(recordingControlMode.get())),
        .isRecording = isRecording.get(),
        .hostAppBundleId = targetAppBundleId.get(),
        .hostAppName = targetAppName.get(),
        .timestamp = clock_.now(),
    };
}

std::string MacAppState::deliver(const std::string& text, const std::string& trigger) {
    if (text.empty()) return std::string();
    std::string transformed = runTransformHooks(text);
    if (transformed.empty()) return std::string();
    const WorkflowRouteDecision decision = runRoutingHooks(transformed);
    const bool trusted = accessibility_->isTrusted();

    WorkflowDeliveryAction action = WorkflowDeliveryAction::copyOnly;
    std::string reason = decision.reason;
    if (decision.action == WorkflowDeliveryAction::copyOnly) {
        clipboardWrites_->copyToClipboard(transformed);
    } else if (!trusted) {
        clipboardWrites_->copyToClipboard(transformed);
        accessibility_->requestTrust();
        reason = kMissingPermissionReason;
    } else if (clipboardWrites_->pasteIntoFrontApp(transformed) != PasteQueue::PasteResult::keysFailed) {
        // A paste queued behind an earlier one is reported as it is meant to go out.
        action = WorkflowDeliveryAction::paste;
    } else {
        // The keys never went out: the text is left on the clipboard and reported as copied.
        reason = kPasteFailedReason;
    }
    deliveredBy_ = action;
    emitWorkflowEvent(WorkflowEvent::textPasted(static_cast<std::int64_t>(text::graphemeCount(transformed)),
                                                trigger, action, std::move(reason)));
    return transformed;
}

void MacAppState::paste(const std::string& text) {
    deliver(text, kManualPasteTrigger);
}

void MacAppState::copyToClipboard(const std::string& text) {
    if (!text.empty()) clipboardWrites_->copyToClipboard(text);
}

}  // namespace parlendo
