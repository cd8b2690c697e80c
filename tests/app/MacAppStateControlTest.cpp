/*
 * Checks how key and button presses drive the recording state: what a press does depends on the
 * control mode, the sign-in state and the current status. Presses go straight to the app state, a
 * fake pipeline lists the calls it receives, and tests play the pipeline's part by calling its
 * delegate or its pending start completion. A dictation moves from idle through recording and
 * processing to done or an error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "app/MacAppStateFixture.h"

namespace parlendo {
namespace {

using Status = MacAppState::RecordingStatus;
using Calls = std::vector<std::string>;

class MacAppStateControlTest : public MacAppStateTest {
  protected:
    // Each test starts from a ready state, in which a press can start a recording at once.
    void SetUp() override { createReadyState(); }
    void usePushToTalk() { state->recordingControlMode = RecordingControlMode::pushToTalk; }
};

// The sign-in gate comes before any other effect: no recording, no held key, no HUD and no
// pipeline call, whichever control was used.
TEST_F(MacAppStateControlTest, SignedOutStartsAskForSignInAndChangeNothingElse) {
    signOut();
    // Push-to-talk comes last because it switches the mode and nothing switches it back within
    // this test.
    const std::vector<std::pair<const char*, std::function<void()>>> presses{
        {"hotkey", [&] { state->handleHotkeyDown(); }},
        {"record button", [&] { state->handleRecordButton(); }},
        {"push-to-talk",
         [&] {
             usePushToTalk();
             state->handleHotkeyDown();
         }},
    };
    for (const auto& [name, press] : presses) {
        // Lowered before each press, so that every case has to raise it again by itself.
        state->showSignIn = false;
        press();
        EXPECT_TRUE(state->showSignIn.get()) << name;
        EXPECT_FALSE(state->isRecording.get()) << name;
        EXPECT_FALSE(state->isPushToTalkPressed.get()) << name;
        EXPECT_EQ(state->status.get(), Status::idle()) << name;
        EXPECT_FALSE(hud->visible) << name;
    }
    EXPECT_TRUE(pipeline->calls.empty());
}

TEST_F(MacAppStateControlTest, TogglePressesStartAndStopWithTheCurrentFormat) {
    state->currentStructure = Structure::email;
    state->handleHotkeyDown();
    EXPECT_TRUE(state->isRecording.get());
    EXPECT_EQ(state->status.get(), Status::recording());
    EXPECT_TRUE(hud->visible);
    EXPECT_EQ(hud->shownWith, state.get());
    // The format is handed over before the start, so the pipeline knows it when recording begins.
    EXPECT_EQ(pipeline->calls, (Calls{"format:email", "start:hotkey-toggle"}));

    state->handleHotkeyUp();  // a release means nothing in toggle mode
    EXPECT_TRUE(state->isRecording.get());

    state->handleHotkeyDown();
    EXPECT_FALSE(state->isRecording.get());
    // Stopping leads to processing, not idle: the text is still to come from the pipeline.
    EXPECT_EQ(state->status.get(), Status::processing());
    EXPECT_EQ(pipeline->calls.back(), "stop");
    EXPECT_TRUE(hud->visible);  // up through processing
}

// The button shares the toggle path with the hotkey and differs in the trigger name passed to the
// start.
TEST_F(MacAppStateControlTest, RecordButtonTogglesWithItsOwnTrigger) {
    state->handleRecordButton();
    state->handleRecordButton();
    EXPECT_EQ(pipeline->calls, (Calls{"format:text", "start:main-window", "stop"}));
    EXPECT_EQ(state->status.get(), Status::processing());
}

TEST_F(MacAppStateControlTest, PushToTalkRecordsWhileHeld) {
    usePushToTalk();
    state->handleHotkeyUp();  // a release without a press
    EXPECT_TRUE(pipeline->calls.empty());

    state->handleHotkeyDown();
    state->handleHotkeyDown();  // auto-repeat while held
    // The pressed flag is what separates a first press from auto-repeat: the second key-down finds
    // it set and starts nothing.
    EXPECT_TRUE(state->isPushToTalkPressed.get());
    EXPECT_EQ(pipeline->calls, (Calls{"format:text", "start:hotkey-hold"}));

    state->handleHotkeyUp();
    // The first release has already cleared the flag, so this one sends no second stop.
    state->handleHotkeyUp();
    EXPECT_FALSE(state->isPushToTalkPressed.get());
    EXPECT_EQ(state->status.get(), Status::processing());
    EXPECT_EQ(pipeline->calls, (Calls{"format:text", "start:hotkey-hold", "stop"}));
}

// Until the pipeline has finished, neither control may start a new dictation or send another stop.
TEST_F(MacAppStateControlTest, PressesWhileProcessingAreIgnored) {
    state->handleHotkeyDown();
    state->handleHotkeyDown();
    // A copy, taken once one start and one stop have brought the state to processing.
    const Calls before = pipeline->calls;
    state->handleHotkeyDown();
    state->handleRecordButton();
    EXPECT_EQ(state->status.get(), Status::processing());
    EXPECT_FALSE(state->isRecording.get());
    EXPECT_EQ(pipeline->calls, before);
}

TEST_F(MacAppStateControlTest, AStopBeforeThePipelineBeganTheStartKeepsTheDictationProcessing) {
    // Keeps the fake from reporting the start by itself, so the stop can overtake that report.
    pipeline->holdStartReport = true;
    state->handleHotkeyDown();
    state->handleHotkeyDown();
    pipeline->delegate().pipelineDidStartRecording();  // the pipeline only now runs the start
    // The late report must not bring the status back to recording, since the user has already
    // stopped. The press that follows is then ignored like any other during processing.
    EXPECT_EQ(state->status.get(), Status::processing());
    state->handleHotkeyDown();
    EXPECT_EQ(pipeline->calls, (Calls{"format:text", "start:hotkey-toggle", "stop"}));
}

TEST_F(MacAppStateControlTest, AStartAfterAFinishedDictationClearsItsTexts) {
    state->handleHotkeyDown();
    state->handleHotkeyDown();
    // Fills both texts before the dictation completes, so clearing them on the next start can be
    // seen.
    pipeline->delegate().pipelineDidUpdateStreamingText("raw words", true);
    pipeline->delegate().pipelineDidComplete("Raw words.", std::nullopt);
    ASSERT_EQ(state->status.get(), Status::done("Raw words."));

    state->handleHotkeyDown();
    EXPECT_EQ(state->streamingText.get(), "");
    EXPECT_EQ(state->formattedText.get(), "");
    EXPECT_EQ(state->status.get(), Status::recording());
    EXPECT_EQ(pipeline->calls.back(), "start:hotkey-toggle");
}

TEST_F(MacAppStateControlTest, AFailedStartShowsTheErrorAndEndsTheDictation) {
    usePushToTalk();
    state->handleHotkeyDown();
    // Fails the start through its completion. The error takes effect after the main thread has run
    // its pending jobs.
    pipeline->failStart(std::runtime_error("Microphone access was denied."));
    main.runPending();
    EXPECT_EQ(state->status.get(), Status::error("Microphone access was denied."));
    EXPECT_FALSE(state->isRecording.get());
    // The flag is cleared although the key was not released; left set, the next press would pass
    // for auto-repeat and start nothing.
    EXPECT_FALSE(state->isPushToTalkPressed.get());

    // The error stays up for 3000 ms: 2999 ms still show the HUD, and one more hides it and
    // returns the status to idle.
    main.advanceBy(std::chrono::milliseconds(2999));
    EXPECT_TRUE(hud->visible);
    main.advanceBy(std::chrono::milliseconds(1));
    EXPECT_FALSE(hud->visible);
    EXPECT_EQ(state->status.get(), Status::idle());

    // The next press starts afresh.
    state->handleHotkeyDown();
    EXPECT_EQ(pipeline->calls.back(), "start:hotkey-hold");
}

// The same failure can arrive twice, through the delegate and through the start's completion. The
// second may come after a new start and must not end that one.
TEST_F(MacAppStateControlTest, ALateStartFailureLeavesANewerDictationAlone) {
    state->handleHotkeyDown();
    // Takes the completion of the first start out of the fake, so the test can call it at a moment
    // of its choosing.
    const auto firstStart = pipeline->takePendingStart();
    pipeline->delegate().pipelineDidFail(std::runtime_error("No input device."));
    state->handleHotkeyDown();  // started again before the first start's error came back
    firstStart(std::make_exception_ptr(std::runtime_error("No input device.")));
    main.runPending();
    EXPECT_EQ(state->status.get(), Status::recording());
    EXPECT_TRUE(state->isRecording.get());
}

// The sign-in gate guards starts, not stops; otherwise signing out during a recording would leave
// no way to end it.
TEST_F(MacAppStateControlTest, ARecordingStopsEvenWhenTheUserSignedOutMeanwhile) {
    const std::vector<std::pair<const char*, std::function<void()>>> stops{
        {"hotkey", [&] { state->handleHotkeyDown(); }},
        {"record button", [&] { state->handleRecordButton(); }},
        {"push-to-talk",
         [&] {
             usePushToTalk();
             state->handleHotkeyDown();
             state->handleHotkeyUp();
         }},
    };
    for (const auto& [name, stop] : stops) {
        // Each round rebuilds a running recording, undoing what the one before left behind: the
        // signed-out user, perhaps push-to-talk mode, and the processing status, in which the
        // press below would be ignored.
        signIn();
        state->recordingControlMode = RecordingControlMode::toggle;
        state->status = Status::idle();
        state->handleHotkeyDown();
        ASSERT_TRUE(state->isRecording.get()) << name;
        signOut();

        stop();
        EXPECT_FALSE(state->isRecording.get()) << name;
        EXPECT_EQ(state->status.get(), Status::processing()) << name;
        EXPECT_EQ(pipeline->calls.back(), "stop") << name;
        // Stopping must not ask for sign-in, even though the user is signed out at this point.
        EXPECT_FALSE(state->showSignIn.get()) << name;
    }
    // The last case left push-to-talk on. With toggle mode and an idle status, the next press is a
    // plain start and meets the gate.
    state->recordingControlMode = RecordingControlMode::toggle;
    // Starts still pass the gate.
    state->status = Status::idle();
    state->handleHotkeyDown();
    EXPECT_TRUE(state->showSignIn.get());
    EXPECT_FALSE(state->isRecording.get());
}

}  // namespace
}  // namespace parlendo
