#include "app/MacAppState.h"

#include "support/Executor.h"

namespace parlendo {
namespace {

constexpr const char* kToggleTrigger = "hotkey-toggle";
constexpr const char* kHoldTrigger = "hotkey-hold";
constexpr const char* kMainWindowTrigger = "main-window";

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace

bool MacAppState::canStartRecording() {
    if (!isSignedIn.get()) {
        showSignIn = true;
        return false;
    }
    return true;
}

// The sign-in gate guards starts only: a press meant to stop a running dictation must always
// reach it, or the microphone would run on out of the user's reach.

void MacAppState::handleHotkeyDown() {
    if (!isRecording.get() && !canStartRecording()) return;
    if (recordingControlMode.get() == RecordingControlMode::pushToTalk) {
        pushToTalkPressed(kHoldTrigger);
    } else if (isRecording.get()) {
        stopRecording(kToggleTrigger);
    } else {
        startRecording(kToggleTrigger);
    }
}

void MacAppState::handleHotkeyUp() {
    if (recordingControlMode.get() == RecordingControlMode::pushToTalk) pushToTalkReleased(kHoldTrigger);
}

void MacAppState::handleRecordButton() {
    if (isRecording.get()) {
        stopRecording(kMainWindowTrigger);
    } else if (canStartRecording()) {
        startRecording(kMainWindowTrigger);
    }
}

void MacAppState::pushToTalkPressed(const std::string& trigger) {
    if (isPushToTalkPressed.get()) return;
    isPushToTalkPressed = true;
    if (!isRecording.get()) startRecording(trigger);
}

void MacAppState::pushToTalkReleased(const std::string& trigger) {
    if (!isPushToTalkPressed.get()) return;
    isPushToTalkPressed = false;
    if (isRecording.get()) stopRecording(trigger);
}

void MacAppState::startRecording(const std::string& trigger) {
    if (isRecording.get()) return;
    // The previous dictation is still being transcribed.
    if (status.get().kind == RecordingStatus::Kind::processing) return;
    if (!canStartRecording()) return;

    const std::uint64_t dictation = ++dictationCount_;
    awaitingPipelineStart_ = true;
    // The pipeline starts on a thread of its own and reports back here once this turn is over:
    // handed the start first, it opens the microphone while this thread updates the texts, the
    // status and the panel, which its reports then find done.
    if (pipeline_) startPipeline(trigger, dictation);
    streamingText = std::string();
    formattedText = std::string();
    lastDeliveryAction = std::nullopt;
    lastPasteStayedHere = false;
    failedRecordingId = std::nullopt;
    status = RecordingStatus::recording();
    // That the history is saved again was told; a problem is told until it is over.
    if (!historySaveNotice.get().isProblem) historySaveNotice = HistorySaveNotice{};
    isRecording = true;
    hudController_->show(*this);
}

void MacAppState::startPipeline(const std::string& trigger, std::uint64_t dictation) {
    // The pipeline runs its calls in order, so the format reaches this start.
    pipeline_->setCurrentFormat(std::string(currentStructure.get().rawValue()));
    std::weak_ptr<MacAppState> weak = weak_from_this();
    MainExecutor& main = main_;
    pipeline_->startRecording(Uuid::random(), trigger, [weak, dictation, &main](std::exception_ptr error) {
        if (!error) return;
        main.post([weak, dictation, message = describe(error)] {
            if (const auto self = weak.lock()) self->handleStartFailure(dictation, message);
        });
    });
}

void MacAppState::handleStartFailure(std::uint64_t dictation, const std::string& message) {
    // The pipeline has reported the same failure already, which schedules the panel's reset. A
    // newer dictation started since then is not this failure's to end.
    if (dictation != dictationCount_) return;
    status = RecordingStatus::error(message);
    isRecording = false;
    isPushToTalkPressed = false;
}

void MacAppState::stopRecording(const std::string& trigger) {
    (void)trigger;  // a stop is the same whoever asks for it
    if (!isRecording.get()) return;
    status = RecordingStatus::processing();
    isRecording = false;
    isPushToTalkPressed = false;
    // The pipeline holds the stop until its start has returned.
    if (pipeline_) pipeline_->stopRecording();
}

}  // namespace parlendo
