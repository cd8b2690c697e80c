/*
 * Sends a recording held by the store through the pipeline again as though it were a dictation
 * that had just ended. The choice is made from the list last loaded, not from the store itself, so
 * a change in the store counts only after a reload. Without a store that list is empty.
 */
#include "app/MacAppState.h"

#include <algorithm>

namespace parlendo {

void MacAppState::reloadKeptRecordings() {
    keptRecordings = keptRecordingStore_ ? keptRecordingStore_->list() : std::vector<KeptRecording>();
}

// The recording that failed last comes first, unless the list marks it unreadable; an id the list
// lacks still passes. If B failed and is listed as unreadable, with C readable, the answer is C.
std::optional<Uuid> MacAppState::retryTarget() const {
    const std::vector<KeptRecording>& kept = keptRecordings.get();
    const auto unreadable = [&](const Uuid& id) {
        return std::any_of(kept.begin(), kept.end(), [&](const KeptRecording& recording) {
            return recording.id == id && !recording.readable;
        });
    };
    if (failedRecordingId.get() && !unreadable(*failedRecordingId.get())) return failedRecordingId.get();
    for (const KeptRecording& recording : kept) {
        if (recording.readable) return recording.id;
    }
    return std::nullopt;
}

void MacAppState::discardUnreadableRecordings() {
    if (!keptRecordingStore_) return;
    for (const KeptRecording& recording : keptRecordings.get()) {
        if (!recording.readable) keptRecordingStore_->remove(recording.id);
    }
    reloadKeptRecordings();
}

void MacAppState::retryKeptRecording() {
    // Since the status becomes processing below, a second call during a retry ends here.
    if (isRecording.get() || status.get().kind == RecordingStatus::Kind::processing) return;
    const std::optional<Uuid> target = retryTarget();
    // The server wants a signed-in user for this as for any dictation.
    if (!target || !canStartRecording()) return;

    // From here on it is a dictation that has just stopped: transcribing, then done or failed.
    retryDictation_ = ++dictationCount_;
    streamingText = std::string();
    formattedText = std::string();
    lastDeliveryAction = std::nullopt;
    lastPasteStayedHere = false;
    // Safe to clear only because the target was copied out above.
    failedRecordingId = std::nullopt;
    status = RecordingStatus::processing();
    hudController_->show(*this);
    if (pipeline_) pipeline_->retryRecording(*target);
}

bool MacAppState::ownWindowInFront() {
    const auto front = frontApps_->frontmostApplication();
    return front && isThisProgram(front->bundleIdentifier);
}

}  // namespace parlendo
