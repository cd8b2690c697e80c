#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/MacAppStateFixture.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;
using Status = MacAppState::RecordingStatus;

class MacAppStatePipelineEventsTest : public MacAppStateTest {
  protected:
    void SetUp() override { createReadyState(); }

    // A dictation up to the pipeline's completion report, as the pipeline reports it.
    void dictateUntilComplete(const std::string& raw, const std::string& finished,
                              const std::optional<TranscriptionEntry>& entry) {
        PipelineDelegate& delegate = pipeline->delegate();
        state->handleHotkeyDown();
        delegate.pipelineDidUpdateStreamingText("", false);
        state->handleHotkeyDown();
        delegate.pipelineDidUpdateStreamingText(raw, false);
        delegate.pipelineDidStartProcessing();
        delegate.pipelineDidUpdateStreamingText(raw, true);
        delegate.pipelineDidComplete(finished, entry);
    }
    TranscriptionEntry savedEntry(const std::string& text, const std::string& formatId) {
        TranscriptionEntry entry{Uuid::random(), text, text, formatId, std::nullopt, "Parlendo", clock.now()};
        storage.addHistoryEntry(entry);
        return entry;
    }
};

TEST_F(MacAppStatePipelineEventsTest, ProgressReportsUpdateTheState) {
    state->handleHotkeyDown();
    pipeline->delegate().pipelineDidUpdateAudioLevel(0.25f);
    pipeline->delegate().pipelineDidUpdateStreamingText("hello", false);
    EXPECT_EQ(state->status.get(), Status::recording());
    EXPECT_EQ(state->audioLevel.get(), 0.25f);
    EXPECT_EQ(state->streamingText.get(), "hello");
    pipeline->delegate().pipelineDidStartProcessing();
    EXPECT_EQ(state->status.get(), Status::processing());
}

// From the pipeline's thread the final text is not waited for: the completion right after it
// queues behind it, and its handling already sees the text.
TEST_F(MacAppStatePipelineEventsTest, TheFinalTextIsNotWaitedForAndLandsBeforeTheCompletion) {
    PipelineDelegate& delegate = pipeline->delegate();
    state->handleHotkeyDown();
    delegate.pipelineDidUpdateStreamingText("", false);
    state->handleHotkeyDown();
    delegate.pipelineDidStartProcessing();
    std::optional<std::string> streamedWhenDone;
    const auto watch = state->status.subscribe([&](const Status& status) {
        if (status == Status::done("Raw words.")) streamedWhenDone = state->streamingText.get();
    });
    std::promise<void> finalReturned;
    std::promise<void> completed;
    std::thread pipelineThread([&] {
        delegate.pipelineDidUpdateStreamingText("raw words", true);
        finalReturned.set_value();
        delegate.pipelineDidComplete("Raw words.", std::nullopt);
        completed.set_value();
    });
    // Returned while the main thread has run nothing.
    EXPECT_EQ(finalReturned.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(state->streamingText.get(), "");
    EXPECT_TRUE(main.pumpUntilReady(completed.get_future()));
    pipelineThread.join();
    EXPECT_EQ(streamedWhenDone, std::optional<std::string>("raw words"));
    EXPECT_EQ(pastedTexts, std::vector<std::string>{"Raw words."});
}

// A completion puts the saved clip in front of the history shown and tells its subscribers so, for
// views that then add one card rather than list the history again; past the limit the oldest goes.
// A history changed meanwhile from outside, or a clip the storage did not take, is a whole new list.
// Either way the history shown is the storage's.
TEST_F(MacAppStatePipelineEventsTest, ACompletionPutsTheSavedClipInFrontOfTheHistoryShown) {
    using Edit = MacAppState::HistoryEdit;
    for (int n = 0; n < 3; ++n) savedEntry("Older " + std::to_string(n) + ".", "text");
    state->reloadHistory();
    std::vector<Edit> edits;
    const auto watch =
        state->history.subscribe([&](const auto&) { edits.push_back(state->lastHistoryEdit()); });
    const auto dictate = [&](const std::string& text, const std::optional<TranscriptionEntry>& entry) {
        dictateUntilComplete(text, text, entry);
        main.advanceBy(2s);
        EXPECT_EQ(state->history.get(), storage.loadHistory()) << text;
    };

    dictate("One.", savedEntry("One.", "text"));
    EXPECT_EQ(edits, (std::vector{Edit{1, 0, false}}));
    EXPECT_EQ(state->history.get().size(), 4u);
    EXPECT_EQ(state->history.get().front().formattedText, "One.");
    // Any other change of the history is whole.
    EXPECT_EQ(state->lastHistoryEdit(), Edit{});

    savedEntry("From outside.", "text");
    dictate("Two.", savedEntry("Two.", "text"));
    TranscriptionEntry unsaved = storage.loadHistory().front();
    unsaved.id = Uuid::random();
    dictate("Not saved.", unsaved);
    dictate("Nothing.", std::nullopt);
    EXPECT_EQ(edits, (std::vector{Edit{1, 0, false}, Edit{}, Edit{}, Edit{}}));

    while (storage.loadHistory().size() < SharedStorage::kHistoryLimit) savedEntry("Filler.", "text");
    state->reloadHistory();
    const TranscriptionEntry oldest = state->history.get().back();
    dictate("Past the limit.", savedEntry("Past the limit.", "text"));
    EXPECT_EQ(edits.back(), (Edit{1, 1, false}));
    EXPECT_EQ(state->history.get().size(), SharedStorage::kHistoryLimit);
    EXPECT_NE(state->history.get().back(), oldest);
}

TEST_F(MacAppStatePipelineEventsTest, ACompletionDeliversReportsReloadsAndResetsAfterOneAndAHalfSeconds) {
    const TranscriptionEntry entry = savedEntry("Hello  world", "notes");
    dictateUntilComplete("hello world", "Hello  world", entry);

    EXPECT_EQ(state->status.get(), Status::done("Hello  world"));
    EXPECT_EQ(state->streamingText.get(), "hello world");
    EXPECT_EQ(state->formattedText.get(), "Hello world");  // as the hooks delivered it
    EXPECT_EQ(pastedTexts, std::vector<std::string>{"Hello world"});
    EXPECT_EQ(state->history.get(), std::vector<TranscriptionEntry>{entry});

    EXPECT_EQ(
        recorder->events,
        (std::vector{WorkflowEvent::textPasted(11, "pipeline", WorkflowDeliveryAction::paste, "default"),
                     WorkflowEvent::transcriptionCommitted(11, "notes")}));
    // The audit hook wrote both to the log.
    std::multiset<std::string> audited;
    for (const PipelineLogMetadata& record : auditRecords()) audited.insert(record.at("event").displayText());
    EXPECT_EQ(audited, (std::multiset<std::string>{"textPasted", "transcriptionCommitted"}));

    main.advanceBy(1499ms);
    EXPECT_TRUE(hud->visible);
    EXPECT_EQ(state->status.get(), Status::done("Hello  world"));
    main.advanceBy(1ms);
    EXPECT_FALSE(hud->visible);
    EXPECT_EQ(state->status.get(), Status::idle());
}

// The target asks for the text only later, or never (a terminal given Ctrl+V): the dictation
// ends once that is known, as a paste or as a copy.
TEST_F(MacAppStatePipelineEventsTest, ADictationEndsWhenItsPasteIsSettled) {
    keys->setOnPaste(nullptr);
    dictateUntilComplete("echo hi", "echo hi", std::nullopt);
    EXPECT_EQ(state->status.get(), Status::done("echo hi"));
    EXPECT_EQ(state->lastDeliveryAction.get(), std::nullopt);
    EXPECT_TRUE(recorder->events.empty());

    main.advanceBy(PasteQueue::kFetchWaitLimit);
    EXPECT_EQ(state->lastDeliveryAction.get(), WorkflowDeliveryAction::copyOnly);
    EXPECT_EQ(recorder->events,
              (std::vector{WorkflowEvent::textPasted(7, "pipeline", WorkflowDeliveryAction::copyOnly,
                                                     "pasteNotFetched"),
                           WorkflowEvent::transcriptionCommitted(7, "text")}));
    EXPECT_EQ(clipboard->text(), "echo hi");
    main.advanceBy(1499ms);
    EXPECT_TRUE(hud->visible);
    main.advanceBy(1ms);
    EXPECT_FALSE(hud->visible);

    // A dictation started while the previous paste waits keeps its own state.
    dictateUntilComplete("one", "One.", std::nullopt);
    state->handleHotkeyDown();
    clipboard->fetch();
    main.advanceBy(PasteQueue::kFetchWaitLimit + MacAppState::kResetAfterCompletion);
    EXPECT_EQ(state->status.get(), Status::recording());
    EXPECT_EQ(state->lastDeliveryAction.get(), std::nullopt);
    EXPECT_TRUE(hud->visible);
}

TEST_F(MacAppStatePipelineEventsTest, AnEmptyDictationDeliversNothingButStillReportsAndResets) {
    state->currentStructure = Structure::formal;
    dictateUntilComplete("", "", std::nullopt);

    EXPECT_EQ(state->status.get(), Status::done(""));
    EXPECT_EQ(state->formattedText.get(), "");
    EXPECT_TRUE(pastedTexts.empty());
    EXPECT_EQ(clipboard->writeCount(), 0);
    EXPECT_EQ(recorder->events, std::vector{WorkflowEvent::transcriptionCommitted(0, "formal")});

    main.advanceBy(1500ms);
    EXPECT_FALSE(hud->visible);
    EXPECT_EQ(state->status.get(), Status::idle());
}

TEST_F(MacAppStatePipelineEventsTest, AFailureShowsTheMessageAndResetsAfterThreeSecondsOncePerReport) {
    state->handleHotkeyDown();
    state->handleHotkeyDown();
    const std::runtime_error error("Transcription failed.");
    pipeline->delegate().pipelineDidFail(error);
    pipeline->delegate().pipelineDidFail(error);  // a failed stop reports twice
    EXPECT_EQ(state->status.get(), Status::error("Transcription failed."));
    EXPECT_FALSE(state->isRecording.get());
    EXPECT_FALSE(state->isPushToTalkPressed.get());
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_FALSE(state->showSignIn.get());  // still signed in: the failure was the dictation's own

    main.advanceBy(2999ms);
    EXPECT_TRUE(hud->visible);
    main.advanceBy(1ms);
    EXPECT_EQ(hud->hides, 2);
    EXPECT_EQ(state->status.get(), Status::idle());
}

TEST_F(MacAppStatePipelineEventsTest, AFailureAfterTheSignInEndedAsksForASignIn) {
    state->handleHotkeyDown();
    state->handleHotkeyDown();
    // The sign-in client found the session gone while the dictation ran; the stored state says so
    // before the application state has heard of it.
    storage.saveAuthState(true, std::nullopt);
    pipeline->delegate().pipelineDidFail(std::runtime_error("A valid session token is required"));
    EXPECT_TRUE(state->showSignIn.get());
}

TEST_F(MacAppStatePipelineEventsTest, TheRepeatOfAFailedStopLeavesADictationStartedInBetweenAlone) {
    pipeline->holdStartReport = true;
    state->handleHotkeyDown();
    pipeline->delegate().pipelineDidStartRecording();
    state->handleHotkeyDown();
    const std::runtime_error error("Transcription failed.");
    pipeline->delegate().pipelineDidFail(error);
    state->handleHotkeyDown();  // queued in the pipeline behind the failing stop
    pipeline->delegate().pipelineDidFail(error);
    EXPECT_TRUE(state->isRecording.get());
    EXPECT_EQ(state->status.get(), Status::recording());

    pipeline->delegate().pipelineDidStartRecording();
    main.advanceBy(3000ms);
    EXPECT_TRUE(hud->visible);
    state->handleHotkeyDown();
    EXPECT_EQ(pipeline->calls.back(), "stop");
}

TEST_F(MacAppStatePipelineEventsTest, AResetDueAfterANewStartLeavesThatDictationAlone) {
    dictateUntilComplete("one", "One.", std::nullopt);
    main.advanceBy(1000ms);
    state->handleHotkeyDown();
    main.advanceBy(3000ms);
    EXPECT_TRUE(hud->visible);
    EXPECT_EQ(state->status.get(), Status::recording());

    // A failure of the new dictation still gets its own reset.
    pipeline->delegate().pipelineDidFail(std::runtime_error("Lost the microphone."));
    main.advanceBy(3000ms);
    EXPECT_FALSE(hud->visible);
    EXPECT_EQ(state->status.get(), Status::idle());
}

}  // namespace
}  // namespace parlendo
