/*
 * Runs whole dictations from the hotkey press to the pasted text, the history and the log, with a
 * scripted server and microphone. The pipeline works off the main thread and its reports wait in
 * `main` until a test pumps it, so a test presses, pumps until a condition holds and only then
 * feeds audio or presses again. Delays such as the reset of the panel run in virtual time and need
 * advanceBy instead.
 */
#include <gtest/gtest.h>

#include "app/MacAppStateFixture.h"
#include "pipeline/PipelineFixture.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;
using Status = MacAppState::RecordingStatus;

// The application state driving the real pipeline, orchestrator and server clients against the
// scripted stand-in; only the desktop and the microphone are fakes.
class MacAppStatePipelineTest : public PipelineFixture {
  protected:
    // The panel is owned by the state; `hud` is taken before the move and stays usable only as
    // long as the state lives. The recorder is registered before the start-up jobs run, and those
    // jobs must run before the sign-in can be checked.
    void SetUp() override {
        frontApps->setFrontmost(RunningApplication{"com.example.Editor", "Editor"});
        // The target fetches as the keys arrive, so a paste is settled at once and a dictation can
        // complete without advancing the time.
        keys->setOnPaste([this] { pasted.push_back(clipboard->fetch().value_or("(nothing)")); });
        auto hudController = std::make_unique<FakeHUDController>();
        hud = hudController.get();
        state = MacAppState::create({main, storage, log, notifications, clock, appInfo, clipboard, keys,
                                     accessibility, frontApps, keyboardFocus, std::move(hudController),
                                     makeDictationPipeline(pipeline), &recordings});
        state->registerWorkflowHook(recorder);
        main.runPending();
        ASSERT_TRUE(state->isSignedIn.get());
    }
    bool logged(std::string_view event) { return !entries(event).empty(); }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeKeySynthesizer> keys = std::make_shared<FakeKeySynthesizer>();
    std::shared_ptr<FakeAccessibilityTrust> accessibility = std::make_shared<FakeAccessibilityTrust>();
    std::shared_ptr<FakeFrontAppProvider> frontApps = std::make_shared<FakeFrontAppProvider>();
    std::shared_ptr<FakeKeyboardFocus> keyboardFocus = std::make_shared<FakeKeyboardFocus>();
    std::shared_ptr<RecordingHook> recorder = std::make_shared<RecordingHook>();
    // Not owned: points into the state below.
    FakeHUDController* hud = nullptr;
    std::shared_ptr<MacAppState> state;
    std::vector<std::string> pasted;
};

TEST_F(MacAppStatePipelineTest, ADictationIsPastedIntoTheFrontApplicationBeforeThePipelineCloses) {
    // Chosen before the press; it comes back as the format of the history entry and of the
    // committed event.
    state->currentStructure = Structure::email;
    state->handleHotkeyDown();
    // Audio can be delivered only once the microphone runs, and the press merely asks for that.
    ASSERT_TRUE(main.pumpUntil([&] { return pipeline->isRecording(); }));
    ASSERT_TRUE(input.deliverMono(std::vector<float>(16000, 0.25f)));
    state->handleHotkeyDown();
    // Pumping is needed here: the paste runs on the main thread, and the pipeline writes this
    // record only after it.
    ASSERT_TRUE(main.pumpUntil([&] { return logged("pipeline.session.complete"); }));

    EXPECT_EQ(pasted, std::vector<std::string>{"Stand-in polished text."});
    EXPECT_EQ(state->status.get(), Status::done("Stand-in polished text."));
    EXPECT_EQ(state->streamingText.get(), "stand-in transcript");
    EXPECT_EQ(state->formattedText.get(), "Stand-in polished text.");
    ASSERT_EQ(state->history.get().size(), 1u);
    EXPECT_EQ(state->history.get()[0].formatId, "email");
    EXPECT_EQ(
        recorder->events,
        (std::vector{WorkflowEvent::textPasted(23, "pipeline", WorkflowDeliveryAction::paste, "default"),
                     WorkflowEvent::transcriptionCommitted(23, "email")}));

    // The trigger reached the pipeline's first record; the audit records precede its closing one.
    EXPECT_EQ(entries("pipeline.record.tap").at(0).metadata.at("trigger").displayText(), "hotkey-toggle");
    // Other records are left out, so the check holds only the order of these two kinds: one audit
    // record for each of the two events, then the closing one.
    std::vector<std::string> order;
    for (const PipelineLogEntry& entry : allEntries()) {
        if (entry.event == "mac.workflow.event" || entry.event == "pipeline.session.complete") {
            order.push_back(entry.event);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"mac.workflow.event", "mac.workflow.event",
                                               "pipeline.session.complete"}));

    main.advanceBy(1500ms);
    EXPECT_FALSE(hud->visible);
    EXPECT_EQ(state->status.get(), Status::idle());
}

// The main thread learns that recording started only after the microphone runs: a press
// records while the main thread is busy elsewhere.
TEST_F(MacAppStatePipelineTest, CaptureStartsWhileTheMainThreadIsHeld) {
    state->handleHotkeyDown();
    // Nothing has pumped the main thread since the press, so a start that waited for it would time
    // out here. The ten seconds are real time, not virtual.
    EXPECT_TRUE(input.waitUntilRunning(10s));
    stop();
    EXPECT_TRUE(logged("audioCapture.stopped"));
}

TEST_F(MacAppStatePipelineTest, AMicrophoneThatDoesNotOpenShowsItsMessageAndTheNextPressStartsAgain) {
    // Only the next opening fails, which lets the second press below succeed.
    input.failNextOpen("Device or resource busy");
    state->handleHotkeyDown();
    stop();  // queued behind the start: once it is done, so is the start with its reports
    // The log and the panel carry this advice rather than the device's own error text.
    const std::string message =
        "No microphone could be opened. Connect one, or choose one as the input in your desktop's sound settings.";
    EXPECT_EQ(entries("pipeline.startRecording.error").at(0).message, message);
    EXPECT_EQ(state->status.get(), Status::error(message));
    EXPECT_FALSE(state->isRecording.get());

    // An error stays for three seconds, twice as long as a finished dictation.
    main.advanceBy(3000ms);
    EXPECT_FALSE(hud->visible);
    EXPECT_EQ(state->status.get(), Status::idle());

    state->handleHotkeyDown();
    EXPECT_TRUE(main.pumpUntil([&] { return pipeline->isRecording(); }));
}

TEST_F(MacAppStatePipelineTest, AFailedDictationIsDeliveredByRetryOnceTheServerIsBack) {
    // Each answer is used for one request, so these spoil the first dictation and leave the retry
    // to the server's usual replies.
    server.enqueue("POST /v1/dictation/start", {.status = 500, .body = "down"});
    server.enqueue("POST /v1/transcribe", {.dropConnection = true});
    state->handleHotkeyDown();
    ASSERT_TRUE(main.pumpUntil([&] { return pipeline->isRecording(); }));
    ASSERT_TRUE(input.deliverMono(std::vector<float>(16000, 0.25f)));
    state->handleHotkeyDown();
    ASSERT_TRUE(main.pumpUntil([&] { return logged("pipeline.stopRecording.error"); }));
    // The log record can appear before the main thread has handled the failure; this runs what is
    // still queued.
    main.runPending();

    EXPECT_EQ(state->status.get().kind, Status::Kind::error);
    ASSERT_EQ(state->keptRecordings.get().size(), 1u);
    // The failed dictation is tied to the recording that was kept, which is how the retry, called
    // without an id, has one to work on.
    EXPECT_EQ(state->failedRecordingId.get(), state->keptRecordings.get()[0].id);
    EXPECT_TRUE(pasted.empty());
    EXPECT_TRUE(state->history.get().empty());

    state->retryKeptRecording();
    ASSERT_TRUE(main.pumpUntil([&] { return logged("pipeline.session.complete"); }));
    main.runPending();

    // One entry: the failed attempt pasted nothing and the retry pasted once.
    EXPECT_EQ(pasted, std::vector<std::string>{"Stand-in polished text."});
    EXPECT_EQ(state->status.get(), Status::done("Stand-in polished text."));
    ASSERT_EQ(state->history.get().size(), 1u);
    EXPECT_TRUE(state->keptRecordings.get().empty());
    // The recording has to be gone from the store itself, not just from the list the state shows.
    EXPECT_TRUE(recordings.list().empty());
}

}  // namespace
}  // namespace parlendo
