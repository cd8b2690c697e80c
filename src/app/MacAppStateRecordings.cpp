#include "app/MacAppState.h"

namespace parlendo {

void MacAppState::reloadKeptRecordings() {
    keptRecordings = keptRecordingStore_ ? keptRecordingStore_->list() : std::vector<KeptRecording>();
}

std::optional<Uuid> MacAppState::retryTarget() const {
    if (failedRecordingId.get()) return failedRecordingId.get();
    if (!keptRecordings.get().empty()) return keptRecordings.get().front().id;
    return std::nullopt;
}

void MacAppState::retryKeptRecording() {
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
