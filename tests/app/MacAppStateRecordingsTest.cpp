/*
 * Drives a MacAppState through dictations that fail after their recording was kept, and through
 * sending such a recording again. The tests play the pipeline's part: they put recordings in the
 * store, then call the delegate by hand to report a kept recording, a failure, streamed text or a
 * finished text. What counts afterwards is the state's observable values, the calls the pipeline
 * noted and whether the panel is visible. A recording put in the store reaches the state when it
 * starts, when it reloads its list or when the delegate reports.
 */
#include <gtest/gtest.h>

#include "app/MacAppStateFixture.h"
#include "pipeline/PipelineError.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;
using Status = MacAppState::RecordingStatus;

// Recordings of dictations that could not be transcribed: offered again, and sent by "Retry".
class MacAppStateRecordingsTest : public MacAppStateTest {
  protected:
    // The time comes from the fixture's clock, so two recordings differ in age only if a test
    // advances the clock between them. This writes to the store alone; a test that has already
    // created its state follows with a reload or a delegate report.
    KeptRecording keep(const std::string& formatId = "text") {
        return recordings.keep(SampleStore(1600, 0.1f), formatId, "Network error: down", clock.now());
    }
    // A dictation whose stop fails after its recording was kept, as the pipeline reports it.
    KeptRecording failWithKeptRecording() {
        // The first press starts the dictation and the second one stops it.
        state->handleHotkeyDown();
        state->handleHotkeyDown();
        const KeptRecording kept = keep();
        // The recording is reported before the failure, so the state can tie the failure to it and
        // offer it through failedRecordingId.
        pipeline->delegate().pipelineDidKeepRecording(kept);
        const std::runtime_error error("Network error: down");
        // The same failure arrives twice; the second report must not take back the recording that
        // the first one offered.
        pipeline->delegate().pipelineDidFail(error);
        pipeline->delegate().pipelineDidFail(error);
        return kept;
    }
};

TEST_F(MacAppStateRecordingsTest, RecordingsKeptBeforeTheStartAreOfferedAgain) {
    const KeptRecording older = keep();
    clock.advance(60);
    const KeptRecording newer = keep("email");
    createReadyState();

    // The list is newest first, and the 60 seconds between the two decide the order. Nothing has
    // failed in this run, so there is no failed recording and the retry target falls back to the
    // head of the list.
    EXPECT_EQ(state->keptRecordings.get(), (std::vector<KeptRecording>{newer, older}));
    EXPECT_EQ(state->failedRecordingId.get(), std::nullopt);
    EXPECT_EQ(state->retryTarget(), newer.id);
}

TEST_F(MacAppStateRecordingsTest, AFailureThatKeptItsRecordingOffersItAndStaysUpLongEnoughToReachRetry) {
    createReadyState();
    const KeptRecording kept = failWithKeptRecording();

    EXPECT_EQ(state->status.get(), Status::error("Network error: down"));
    EXPECT_EQ(state->failedRecordingId.get(), kept.id);
    EXPECT_EQ(state->keptRecordings.get(), std::vector<KeptRecording>{kept});
    // A plain failure would be gone at this point. The second step adds just the difference, so
    // the panel closes when kResetAfterKeptFailure has passed in total.
    main.advanceBy(MacAppState::kResetAfterFailure);
    EXPECT_TRUE(hud->visible);
    main.advanceBy(MacAppState::kResetAfterKeptFailure - MacAppState::kResetAfterFailure);
    EXPECT_FALSE(hud->visible);
    EXPECT_EQ(state->status.get(), Status::idle());
    // Still offered in the main window.
    EXPECT_EQ(state->retryTarget(), kept.id);

    // A new dictation owns the panel: what it offers is its own failure's.
    state->handleHotkeyDown();
    EXPECT_EQ(state->failedRecordingId.get(), std::nullopt);
}

TEST_F(MacAppStateRecordingsTest, RetrySendsTheOfferedRecordingAsADictationThatHasJustStopped) {
    createReadyState();
    // A second recording makes the retry choose: the one offered by the failure is sent, and this
    // one must still be there at the end.
    const KeptRecording older = keep();
    const KeptRecording failed = failWithKeptRecording();
    // Drops whatever the failed dictation noted, so the exact list and the count below cover the
    // retry alone.
    pipeline->calls.clear();
    // Leftover text from before, which the retry has to clear.
    state->streamingText = std::string("old");

    state->retryKeptRecording();

    EXPECT_EQ(pipeline->calls, std::vector<std::string>{"retry:" + failed.id.upper()});
    EXPECT_EQ(state->status.get(), Status::processing());
    EXPECT_EQ(state->streamingText.get(), "");
    EXPECT_EQ(state->failedRecordingId.get(), std::nullopt);
    EXPECT_TRUE(hud->visible);
    // Busy: a second click and a hotkey press change nothing.
    state->retryKeptRecording();
    state->handleHotkeyDown();
    EXPECT_EQ(pipeline->calls.size(), 1u);

    // The retry succeeds: its text goes out like any dictation's, and the store has let it go.
    recordings.remove(failed.id);
    // The recording has already left the store when these reports arrive, and the state must drop
    // it from its own list without a call to reloadKeptRecordings.
    pipeline->delegate().pipelineDidUpdateStreamingText("kept words", true);
    pipeline->delegate().pipelineDidComplete("Kept words.", std::nullopt);
    EXPECT_EQ(pastedTexts, std::vector<std::string>{"Kept words."});
    EXPECT_EQ(state->status.get(), Status::done("Kept words."));
    EXPECT_EQ(state->keptRecordings.get(), std::vector<KeptRecording>{older});
    EXPECT_EQ(frontApps->windowActivations(), 0);
    // The next one offered is the newest left.
    EXPECT_EQ(state->retryTarget(), older.id);
}

TEST_F(MacAppStateRecordingsTest, RetryFromThisProgramsWindowGoesWhereTheUserWasBefore) {
    createReadyState();
    const KeptRecording kept = keep();
    state->reloadKeptRecordings();
    // Puts this program in front, as when Retry is clicked in its own window. The earlier window
    // then has to be activated once for the paste to land there.
    frontApps->setFrontmost(kThisProgram);

    state->retryKeptRecording();
    pipeline->delegate().pipelineDidComplete("Kept words.", std::nullopt);

    EXPECT_EQ(frontApps->windowActivations(), 1);
    EXPECT_EQ(pastedTexts, std::vector<std::string>{"Kept words."});
}

TEST_F(MacAppStateRecordingsTest, NothingToRetryOrNobodySignedInSendsNothing) {
    createReadyState();
    state->retryKeptRecording();
    EXPECT_TRUE(pipeline->calls.empty());
    EXPECT_EQ(state->status.get(), Status::idle());

    keep();
    state->reloadKeptRecordings();
    // With a recording on offer but no user, the retry asks for a sign-in instead of reaching the
    // pipeline.
    signOut();
    state->retryKeptRecording();
    EXPECT_TRUE(pipeline->calls.empty());
    EXPECT_TRUE(state->showSignIn.get());
}

TEST_F(MacAppStateRecordingsTest, SilenceIsShownAsSuch) {
    createReadyState();
    state->handleHotkeyDown();
    state->handleHotkeyDown();
    // No kept recording is reported before this failure, so nothing is offered and the shorter
    // delay applies.
    pipeline->delegate().pipelineDidFail(PipelineError::noSpeech());
    EXPECT_EQ(state->status.get(), Status::error("No speech was detected."));
    EXPECT_EQ(state->failedRecordingId.get(), std::nullopt);
    EXPECT_TRUE(state->keptRecordings.get().empty());
    main.advanceBy(MacAppState::kResetAfterFailure);
    EXPECT_FALSE(hud->visible);
}

}  // namespace
}  // namespace parlendo
