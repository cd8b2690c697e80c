#include "app/MacAppState.h"

#include "diagnostics/PipelineLog.h"
#include "platform/KeyboardFocus.h"
#include "storage/SharedStorage.h"
#include "support/Executor.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr const char* kPipelineTrigger = "pipeline";

}  // namespace

// Every report but the start of recording and the final text runs on the main thread and returns
// when handled, so the pipeline's closing steps come after the delivery.

// Not waited for: the pipeline opens the microphone right after it, and a busy main thread must
// not hold that up. The reports after it queue behind it on the main thread.
void MacAppState::pipelineDidStartRecording() {
    auto handle = [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        self->awaitingPipelineStart_ = false;
        // A stop asked for before the pipeline got to the start stays in processing; showing
        // "recording" there would let the next press start a second dictation over the first.
        if (self->isRecording.get()) self->status = RecordingStatus::recording();
    };
    if (main_.isMainThread()) {
        handle();
    } else {
        main_.post(std::move(handle));
    }
}

void MacAppState::pipelineDidUpdateAudioLevel(float level) {
    main_.runAndWait([this, level] { audioLevel = level; });
}

void MacAppState::pipelineDidUpdateStreamingText(const std::string& text, bool isFinal) {
    // The final text comes just before the completion, which queues behind it on the main thread.
    // Waiting for it would give the main thread a turn between the two, in which a repaint of the
    // views can start and hold up the paste.
    if (isFinal && !main_.isMainThread()) {
        main_.post([weak = weak_from_this(), text] {
            if (const auto self = weak.lock()) self->streamingText = text;
        });
        return;
    }
    main_.runAndWait([this, &text] { streamingText = text; });
}

void MacAppState::pipelineDidStartProcessing() {
    main_.runAndWait([this] { status = RecordingStatus::processing(); });
}

void MacAppState::pipelineDidComplete(const std::string& text,
                                      const std::optional<TranscriptionEntry>& entry) {
    main_.runAndWait([this, &text, &entry] { handlePipelineCompletion(text, entry); });
}

void MacAppState::pipelineDidFail(const std::exception& error) {
    const std::string message = error.what();
    main_.runAndWait([this, &message] { handlePipelineFailure(message); });
}

void MacAppState::pipelineDidKeepRecording(const KeptRecording& recording) {
    main_.runAndWait([this, &recording] {
        // A dictation started since owns what the panel offers.
        if (awaitingPipelineStart_) return;
        failedRecordingId = recording.id;
        reloadKeptRecordings();
    });
}

void MacAppState::handlePipelineCompletion(const std::string& text,
                                           const std::optional<TranscriptionEntry>& entry) {
    formattedText = text;
    status = RecordingStatus::done(text);
    const std::string formatId = entry ? entry->formatId : std::string(currentStructure.get().rawValue());
    // A retry asked for in this program's window goes where the user was before, as a clip's
    // paste does; one asked for in the panel, which never takes the keyboard, goes where it is.
    const bool backToTarget = retryDictation_ == dictationCount_ && ownWindowInFront();
    // A paste whose target fetches the text on request is settled after this report has returned.
    auto reported = std::make_shared<bool>(false);
    const Completion completion{
        .dictation = dictationCount_,
        .formatId = formatId,
        .keysStayHere = !backToTarget && keyboardFocus_->holder() == KeyboardFocus::Holder::ownTextField,
        .saved = entry,
    };
    deliverText(text, kPipelineTrigger, backToTarget,
                [weak = weak_from_this(), completion, reported](
                    const std::string& delivered, std::optional<WorkflowDeliveryAction> action) {
                    if (const auto self = weak.lock())
                        self->finishCompletion(completion, delivered, action, *reported);
                });
    *reported = true;
}

void MacAppState::finishCompletion(const Completion& completion, const std::string& delivered,
                                   std::optional<WorkflowDeliveryAction> action, bool late) {
    // A dictation started meanwhile owns the status, the texts and the panel.
    const bool latest = completion.dictation == dictationCount_;
    if (latest && action) {
        // Where the paste went is set first: the panel redraws on the action.
        lastPasteStayedHere = action == WorkflowDeliveryAction::paste && completion.keysStayHere;
        lastDeliveryAction = action;
    }
    emitWorkflowEvent(WorkflowEvent::transcriptionCommitted(
        static_cast<std::int64_t>(text::graphemeCount(delivered)), completion.formatId));
    // Show the text as the hooks left it; when nothing went out, keep the pipeline's.
    if (latest && !delivered.empty()) formattedText = delivered;
    if (latest) scheduleReset(kResetAfterCompletion);
    showSavedClip(completion.saved);
    // A retried recording left the store once its text was in the history.
    reloadKeptRecordings();
    // The pipeline flushed the log at the end of the dictation, before these records.
    if (late) log_.flush();
}

void MacAppState::handlePipelineFailure(const std::string& message) {
    // A failed stop reports twice, and a press between the two may already have started the next
    // dictation: the repeat must not end that one, whose start is still queued in the pipeline.
    if (awaitingPipelineStart_) return;
    status = RecordingStatus::error(message);
    isRecording = false;
    isPushToTalkPressed = false;
    // The sign-in may have ended under the dictation (the service forgot the session): then
    // nothing can be dictated until the next sign-in, so ask for it now, not at the next press.
    if (!storage_.loadAuthState().userId) showSignIn = true;
    // A retry that heard no speech has dropped its recording.
    reloadKeptRecordings();
    scheduleReset(failedRecordingId.get() ? kResetAfterKeptFailure : kResetAfterFailure);
}

void MacAppState::scheduleReset(std::chrono::milliseconds delay) {
    std::weak_ptr<MacAppState> weak = weak_from_this();
    main_.postAfter(delay, [weak, dictation = dictationCount_] {
        const auto self = weak.lock();
        // A dictation started since would lose its panel and show "ready" while recording.
        if (!self || self->dictationCount_ != dictation) return;
        self->hudController_->hidePanel();
        self->status = RecordingStatus::idle();
    });
}

}  // namespace parlendo
