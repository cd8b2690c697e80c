#include "app/MacAppState.h"

#include "platform/AccessibilityTrust.h"
#include "platform/KeyboardFocus.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr const char* kManualPasteTrigger = "manual-paste";
constexpr const char* kMissingPermissionReason = "missingAccessibilityPermission";
constexpr const char* kPasteFailedReason = "pasteKeysFailed";
constexpr const char* kPasteNotFetchedReason = "pasteNotFetched";
constexpr const char* kTargetWindowGoneReason = "targetWindowGone";
constexpr const char* kNoTextFieldReason = "ownWindowWithoutTextField";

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

std::string MacAppState::deliver(const std::string& text, const std::string& trigger,
                                 DeliveryHandler delivered) {
    return deliverText(text, trigger, false, std::move(delivered));
}

std::string MacAppState::deliverText(const std::string& text, const std::string& trigger,
                                     bool keyboardBackToTarget, DeliveryHandler delivered) {
    const std::string transformed = text.empty() ? std::string() : runTransformHooks(text);
    if (transformed.empty()) {
        if (delivered) delivered(std::string(), std::nullopt);
        return std::string();
    }
    const WorkflowRouteDecision decision = runRoutingHooks(transformed);
    const bool trusted = accessibility_->isTrusted();

    // How the text went out is known at once, except for a paste whose target fetches the text
    // later: the event and the caller hear of it then.
    auto finish = [weak = weak_from_this(), transformed, trigger, delivered = std::move(delivered)](
                      WorkflowDeliveryAction action, std::string reason) {
        if (const auto self = weak.lock()) {
            self->emitWorkflowEvent(
                WorkflowEvent::textPasted(static_cast<std::int64_t>(text::graphemeCount(transformed)),
                                          trigger, action, std::move(reason)));
        }
        if (delivered) delivered(transformed, action);
    };
    if (decision.action == WorkflowDeliveryAction::copyOnly) {
        clipboardWrites_->copyToClipboard(transformed);
        finish(WorkflowDeliveryAction::copyOnly, decision.reason);
    } else if (!trusted) {
        clipboardWrites_->copyToClipboard(transformed);
        accessibility_->requestTrust();
        finish(WorkflowDeliveryAction::copyOnly, kMissingPermissionReason);
    } else if (const char* nowhere = whereKeysGoNowhere(keyboardBackToTarget)) {
        clipboardWrites_->copyToClipboard(transformed);
        finish(WorkflowDeliveryAction::copyOnly, nowhere);
    } else {
        clipboardWrites_->pasteIntoFrontApp(
            transformed,
            [finish = std::move(finish), reason = decision.reason](PasteQueue::PasteOutcome outcome) {
                switch (outcome) {
                    case PasteQueue::PasteOutcome::pasted:
                        finish(WorkflowDeliveryAction::paste, reason);
                        break;
                    // The text is left on the clipboard: it was copied, not pasted.
                    case PasteQueue::PasteOutcome::notFetched:
                        finish(WorkflowDeliveryAction::copyOnly, kPasteNotFetchedReason);
                        break;
                    case PasteQueue::PasteOutcome::keysFailed:
                        finish(WorkflowDeliveryAction::copyOnly, kPasteFailedReason);
                        break;
                }
            });
    }
    return transformed;
}

const char* MacAppState::whereKeysGoNowhere(bool keyboardBackToTarget) {
    // The keys would land in this program's own window.
    if (keyboardBackToTarget)
        return frontApps_->activateLastExternalWindow() ? nullptr : kTargetWindowGoneReason;
    // Only a text field takes a paste in this program's own window; anywhere else in it the keys
    // do nothing, and the text would silently go back off the clipboard.
    return keyboardFocus_->holder() == KeyboardFocus::Holder::ownWindow ? kNoTextFieldReason : nullptr;
}

void MacAppState::paste(const std::string& text, DeliveryHandler delivered) {
    // The user pressed Paste in this program's window: the text goes where they were before.
    deliverText(text, kManualPasteTrigger, true, std::move(delivered));
}

void MacAppState::copyToClipboard(const std::string& text) {
    if (!text.empty()) clipboardWrites_->copyToClipboard(text);
}

}  // namespace parlendo
