/*
 * Derives the floating panel's values from the application state, sharing the status wording and
 * the choice of live text with RecordArea. Only a finished paste gets a line of its own, because
 * it names the receiving application.
 */
#include "views/model/RecordingPanelContent.h"

#include "views/model/RecordArea.h"

namespace parlendo {

StatusLine RecordingPanelContent::statusLine(const MacAppState::RecordingStatus& status,
                                             const std::string& targetAppName,
                                             std::optional<WorkflowDeliveryAction> delivery) {
    // Every other case goes to RecordArea and ignores targetAppName, so a done status with no
    // delivery yet reads "Done".
    if (status.kind == MacAppState::RecordingStatus::Kind::done && delivery == WorkflowDeliveryAction::paste)
        return {"Pasted to " + targetAppName, ThemeColor::rose};
    return RecordArea::statusLine(status, delivery);
}

RecordingPanelContent RecordingPanelContent::of(const MacAppState& state) {
    RecordingPanelContent content;
    content.showsWaveform = state.isRecording.get();
    // A paste that stayed in this program went to it, not to the application the user left.
    const std::string pastedTo = state.lastPasteStayedHere.get() ? kOwnName : state.targetAppName.get();
    content.status = statusLine(state.status.get(), pastedTo, state.lastDeliveryAction.get());
    content.chipSymbol = state.currentStructure.get().iconName();
    content.chipLabel = state.currentStructure.get().displayName();
    content.liveText = RecordArea::liveTextOf(state.formattedText.get(), state.streamingText.get());
    // An error alone isn't enough: without a failed recording's id the panel offers no retry.
    content.showsRetry = state.status.get().kind == MacAppState::RecordingStatus::Kind::error &&
                         state.failedRecordingId.get().has_value();
    return content;
}

}  // namespace parlendo
