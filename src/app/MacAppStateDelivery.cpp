#include "app/MacAppState.h"

#include "platform/AccessibilityTrust.h"
#include "platform/Clipboard.h"
#include "platform/KeySynthesizer.h"
#include "support/Clock.h"
#include "support/Executor.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr const char* kManualPasteTrigger = "manual-paste";
constexpr const char* kMissingPermissionReason = "missingAccessibilityPermission";
constexpr const char* kPasteFailedReason = "pasteKeysFailed";

// Puts the previous text back once the paste target has fetched the dictated text, or when the
// wait limit has passed. X11 serves the clipboard on request, so restoring earlier would let a
// slow target paste the old text.
void restoreWhenFetched(MainExecutor& main, std::shared_ptr<Clipboard> clipboard, std::string previous,
                        std::chrono::milliseconds waited) {
    if (clipboard->textFetched() || waited >= MacAppState::kClipboardFetchWaitLimit) {
        clipboard->setText(previous);
        return;
    }
    const auto interval = MacAppState::kClipboardFetchPollInterval;
    main.postAfter(interval, [&main, clipboard = std::move(clipboard), previous = std::move(previous), waited,
                              interval]() mutable {
        restoreWhenFetched(main, std::move(clipboard), std::move(previous), waited + interval);
    });
}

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
        clipboard_->setText(transformed);
    } else if (!trusted) {
        clipboard_->setText(transformed);
        accessibility_->requestTrust();
        reason = kMissingPermissionReason;
    } else if (pasteIntoFrontApp(transformed)) {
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
    if (!text.empty()) clipboard_->setText(text);
}

bool MacAppState::pasteIntoFrontApp(const std::string& text) {
    std::optional<std::string> previous = clipboard_->text();
    clipboard_->setText(text);
    if (!keys_->postPaste()) return false;
    // Without a previous text the dictated one stays on the clipboard.
    if (!previous) return true;
    main_.postAfter(kClipboardRestoreDelay,
                    [&main = main_, clipboard = clipboard_, previous = std::move(*previous)] {
                        restoreWhenFetched(main, clipboard, previous, kClipboardRestoreDelay);
                    });
    return true;
}

}  // namespace parlendo
