/*
 * Checks what the record area and the recording panel show for a given application state. The
 * plain tests pass a status straight to the two status line functions. The others build a state on
 * the fixture's fakes and move it by recording or by setting its fields, and where a dictation has
 * to finish they play the pipeline's part by calling its delegate with the text. They derive a new
 * RecordArea or RecordingPanelContent after each change. Work queued on the main executor is run
 * before its effect is read.
 */
#include <gtest/gtest.h>

#include "app/MacAppStateFixture.h"
#include "platform/FileSystem.h"
#include "support/FileSizeLimit.h"
#include "views/model/RecordArea.h"
#include "views/model/RecordingPanelContent.h"

namespace parlendo {
namespace {

using Status = MacAppState::RecordingStatus;

TEST(RecordAreaTest, StatusTable) {
    EXPECT_EQ(RecordArea::statusLine(Status::idle()), (StatusLine{"Ready", ThemeColor::taupe}));
    EXPECT_EQ(RecordArea::statusLine(Status::recording()), (StatusLine{"Listening...", ThemeColor::pink}));
    EXPECT_EQ(RecordArea::statusLine(Status::processing()),
              (StatusLine{"Transcribing...", ThemeColor::rose}));
    EXPECT_EQ(RecordArea::statusLine(Status::done("text")), (StatusLine{"Done", ThemeColor::rose}));
    // An error's own message becomes the line, while the text carried by a done status is not
    // shown here.
    EXPECT_EQ(RecordArea::statusLine(Status::error("No mic")), (StatusLine{"No mic", ThemeColor::systemRed}));
}

TEST(RecordingPanelContentTest, TheDoneLineNamesAPasteOnlyWhenOneHappened) {
    const Status done = Status::done("hello");
    EXPECT_EQ(RecordingPanelContent::statusLine(done, "Editor", WorkflowDeliveryAction::paste).text,
              "Pasted to Editor");
    EXPECT_EQ(RecordingPanelContent::statusLine(done, "Editor", WorkflowDeliveryAction::copyOnly).text,
              "Copied to clipboard");
    // With no known delivery the line stays neutral, although an application name is at hand.
    EXPECT_EQ(RecordingPanelContent::statusLine(done, "Editor", std::nullopt).text, "Done");
    EXPECT_EQ(RecordingPanelContent::statusLine(Status::recording(), "Editor", std::nullopt).text,
              "Listening...");
}

// Adds nothing to the fixture it derives from; it gives these tests a suite name of their own.
class PresentersOfStateTest : public MacAppStateTest {};

// A history that cannot be saved is told once on the status line, in red, until a save succeeds;
// that it is saved again is told until the next recording.
TEST_F(PresentersOfStateTest, RecordAreaTellsWhenTheHistoryCannotBeSavedAndWhenItIsAgain) {
    // Two texts of 100 characters make the history larger than the limit of 10 set below, so that
    // writing it must fail.
    storage.addHistoryEntry(TranscriptionEntry{.id = Uuid::random(),
                                               .rawText = std::string(100, 'r'),
                                               .formattedText = std::string(100, 'f'),
                                               .formatId = "text",
                                               .formatName = std::nullopt,
                                               .hostApp = std::nullopt,
                                               .timestamp = Date{1}});
    storage.flushHistory();
    createState();
    signIn();
    {
        // The limit lasts for this block only: the flush inside it fails, the one after it
        // succeeds.
        FileSizeLimit full(10);
        state->deleteHistoryEntry(Uuid::random());
        storage.flushHistory();
    }
    main.runPending();
    EXPECT_EQ(RecordArea::of(*state).status,
              (StatusLine{"The clip history cannot be saved: the disk is full.", ThemeColor::systemRed}));

    storage.flushHistory();
    main.runPending();
    EXPECT_EQ(RecordArea::of(*state).status,
              (StatusLine{MacAppState::kHistorySavedAgain, ThemeColor::taupe}));
    // Starting a recording ends the notice; the idle status then lets the ordinary line show.
    state->startRecording("main-window");
    state->status = Status::idle();
    EXPECT_EQ(RecordArea::of(*state).status, (StatusLine{"Ready", ThemeColor::taupe}));
}

// Retry passes over a recording whose audio is damaged, the record area says so, and "Discard"
// removes it.
TEST_F(PresentersOfStateTest, RecordAreaOffersToDiscardARecordingThatCannotBeReadAndRetriesTheOthers) {
    const auto keep = [&] {
        return recordings.keep(SampleStore(1600, 0.1f), "text", "Network error: down", clock.now());
    };
    const KeptRecording older = keep();
    // The minute between the two makes the damaged recording the newer one, which the state lists
    // first.
    clock.advance(60);
    const KeptRecording damaged = keep();
    // Same size, but no longer the audio this program wrote.
    const std::filesystem::path audio =
        dir / "support" / "Parlendo" / "Recordings" / (damaged.id.upper() + ".wav");
    std::string bytes = *fs::readFile(audio);
    bytes.replace(0, 4, "JUNK");
    fs::writeAtomically(audio, bytes);
    // Created only now, so that the state finds the recording already damaged.
    createReadyState();

    ASSERT_EQ(state->keptRecordings.get().size(), 2u);
    EXPECT_FALSE(state->keptRecordings.get()[0].readable);
    RecordArea area = RecordArea::of(*state);
    // The two kept recordings are counted apart: one can be retried, one cannot be read, and each
    // gets its own sentence and its own button.
    EXPECT_EQ(area.keptLine, "1 dictation was not transcribed. 1 kept recording cannot be read.");
    EXPECT_TRUE(area.showsRetry);
    EXPECT_TRUE(area.showsDiscard);
    state->retryKeptRecording();
    // The damaged recording is first in the list, so a retry that simply took the front one would
    // send the wrong id.
    EXPECT_EQ(pipeline->calls.back(), "retry:" + older.id.upper());

    state->discardUnreadableRecordings();
    EXPECT_EQ(recordings.list(), std::vector<KeptRecording>{older});
    // The test gives the retry no answer from the pipeline, so the status is put back to idle by
    // hand.
    state->status = Status::idle();
    area = RecordArea::of(*state);
    EXPECT_EQ(area.keptLine, "1 dictation was not transcribed.");
    EXPECT_FALSE(area.showsDiscard);
}

TEST_F(PresentersOfStateTest, RecordAreaFollowsADictation) {
    createState();
    RecordArea area = RecordArea::of(*state);
    EXPECT_TRUE(area.showsHint);
    EXPECT_TRUE(area.showsSignInHint);
    EXPECT_STREQ(area.buttonSymbol, "mic.fill");

    signIn();
    state->startRecording("main-window");
    area = RecordArea::of(*state);
    EXPECT_TRUE(area.isBusy);
    EXPECT_FALSE(area.showsHint);
    EXPECT_STREQ(area.buttonSymbol, "stop.fill");
    EXPECT_EQ(area.buttonFill, ThemeColor::raspberry);
    EXPECT_EQ(area.buttonScale, 1.05);

    state->streamingText = std::string("raw words");
    EXPECT_EQ(RecordArea::of(*state).liveText, "raw words");
    // The streamed text is still set when the formatted text arrives, and the formatted one wins.
    state->formattedText = std::string("Formatted.");
    EXPECT_EQ(RecordArea::of(*state).liveText, "Formatted.");

    state->stopRecording("main-window");
    // Busy covers the transcription as well as the recording, but the stop symbol goes as soon as
    // the recording ends.
    area = RecordArea::of(*state);
    EXPECT_TRUE(area.isBusy);
    EXPECT_STREQ(area.buttonSymbol, "mic.fill");
    EXPECT_EQ(area.status.text, "Transcribing...");
    // The live text stays after the dictation and keeps the hint away.
    state->status = Status::done("Formatted.");
    EXPECT_FALSE(RecordArea::of(*state).showsHint);
}

// The panel and the main window tell a copy alike; a paste is named on the panel only.
TEST_F(PresentersOfStateTest, PanelAndMainWindowReportACopyOnlyDeliveryAsCopied) {
    createReadyState();
    // Without accessibility trust the text is not pasted, so the delivery ends as a copy.
    accessibility->setTrusted(false);
    state->startRecording("hotkey-toggle");
    EXPECT_TRUE(RecordingPanelContent::of(*state).showsWaveform);
    state->stopRecording("hotkey-toggle");
    pipeline->delegate().pipelineDidComplete("Hello there.", std::nullopt);
    const RecordingPanelContent content = RecordingPanelContent::of(*state);
    EXPECT_EQ(content.status.text, "Copied to clipboard");
    EXPECT_EQ(RecordArea::of(*state).status, (StatusLine{"Copied to clipboard", ThemeColor::rose}));
    EXPECT_FALSE(content.showsWaveform);
    EXPECT_EQ(content.liveText, "Hello there.");

    accessibility->setTrusted(true);
    state->startRecording("hotkey-toggle");
    // A new recording clears the last delivery, or the earlier copy could still be told for this
    // dictation.
    EXPECT_EQ(state->lastDeliveryAction.get(), std::nullopt);
    EXPECT_EQ(RecordArea::of(*state).status.text, "Listening...");
    state->stopRecording("hotkey-toggle");
    pipeline->delegate().pipelineDidComplete("Again.", std::nullopt);
    EXPECT_EQ(RecordingPanelContent::of(*state).status.text, "Pasted to Editor");
    EXPECT_EQ(RecordArea::of(*state).status.text, "Done");
}

// With this program's window in front, the panel names where the text went: this program when a
// text field of its own took the paste, the clipboard when nothing in it could; never the
// application the user left.
TEST_F(PresentersOfStateTest, PanelNamesThisProgramForAPasteIntoItsOwnField) {
    createReadyState();
    // The front application stays the same for both cases, so the keyboard's holder alone decides
    // between paste and copy.
    frontApps->setFrontmost(kThisProgram);
    const std::pair<KeyboardFocus::Holder, const char*> cases[] = {
        {KeyboardFocus::Holder::ownTextField, "Pasted to Parlendo"},
        {KeyboardFocus::Holder::ownWindow, "Copied to clipboard"},
    };
    for (const auto& [holder, line] : cases) {
        keyboardFocus->setHolder(holder);
        state->startRecording("hotkey-toggle");
        state->stopRecording("hotkey-toggle");
        pipeline->delegate().pipelineDidComplete("Find this.", std::nullopt);
        EXPECT_EQ(RecordingPanelContent::of(*state).status.text, line);
    }

    // With another application in front and the keyboard there, the panel names that application,
    // even though the dictations just before were aimed at this program.
    frontApps->setFrontmost(kEditor);
    keyboardFocus->setHolder(KeyboardFocus::Holder::elsewhere);
    state->startRecording("hotkey-toggle");
    state->stopRecording("hotkey-toggle");
    pipeline->delegate().pipelineDidComplete("Elsewhere.", std::nullopt);
    EXPECT_EQ(RecordingPanelContent::of(*state).status.text, "Pasted to Editor");
}

TEST_F(PresentersOfStateTest, PanelChipShowsEachStructure) {
    createState();
    // Symbol first, label second. The state is reused for each structure, so the chip has to
    // follow the current value and not the one it first showed.
    const std::pair<Structure, std::pair<const char*, const char*>> expected[] = {
        {Structure::text, {"bubble.left", "Text"}}, {Structure::email, {"envelope", "Email"}},
        {Structure::notes, {"note.text", "Notes"}}, {Structure::formal, {"doc.text", "Formal"}},
        {Structure::social, {"at", "Social"}},
    };
    for (const auto& [structure, chip] : expected) {
        state->currentStructure = structure;
        const RecordingPanelContent content = RecordingPanelContent::of(*state);
        EXPECT_EQ(content.chipSymbol, chip.first);
        EXPECT_EQ(content.chipLabel, chip.second);
    }
}

}  // namespace
}  // namespace parlendo
