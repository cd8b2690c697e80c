/*
 * Checks what a MacAppState takes from storage when it is created, and how it then follows
 * sign-in, the default format, the history and the application in front. Most tests fill the
 * storage first and create the state afterwards, because the initial values are read at creation.
 * Later changes travel through the main executor's queue, so a test runs the pending work before
 * it looks at the result. Destroying the state and creating another over the same storage plays a
 * restart. A last test covers the raw values of the recording modes.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/MacAppStateFixture.h"

namespace parlendo {
namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class MacAppStateStartTest : public MacAppStateTest {};

TEST_F(MacAppStateStartTest, StartsWithTheStoredHistoryStructureAndSignInState) {
    TranscriptionEntry older{Uuid::random(), "a", "A.", "text", std::nullopt, "Parlendo", Date{100.0}};
    TranscriptionEntry newer{Uuid::random(), "b", "B.", "email", std::nullopt, "Parlendo", Date{200.0}};
    storage.addHistoryEntry(older);
    storage.addHistoryEntry(newer);
    storage.setDefaultFormatId("email");
    storage.saveAuthState(false, std::string("user_1"));  // a user counts whatever the flag says
    // Runs what the writes above have queued, so the checks below are not met by a late
    // notification.
    main.runPending();

    createState();
    EXPECT_TRUE(pipeline->hasDelegate());
    // Newest first, the reverse of the order in which the entries were added.
    EXPECT_EQ(state->history.get(), (std::vector<TranscriptionEntry>{newer, older}));
    EXPECT_EQ(state->currentStructure.get(), Structure::email);
    EXPECT_TRUE(state->isSignedIn.get());
    std::vector<std::string> ids;
    for (const auto& hook : state->workflowHooks()) ids.emplace_back(hook->id());
    // The comparison covers the order as well: snippets come before whitespace compaction, and the
    // fixture's recorder is last.
    EXPECT_EQ(ids, (std::vector<std::string>{"workflow.app.snippets", "workflow.app.routing",
                                             "workflow.whitespace.compaction", "workflow.audit.log",
                                             "test.recorder"}));
}

TEST_F(MacAppStateStartTest, ACustomDefaultFormatAndAMissingHistoryLeaveTheInitialValues) {
    // This id matches no Structure, so the current structure keeps its initial value, text.
    storage.setDefaultFormatId("custom-3F2A");
    createState();
    EXPECT_EQ(state->currentStructure.get(), Structure::text);
    EXPECT_TRUE(state->history.get().empty());
    EXPECT_FALSE(state->isSignedIn.get());
}

TEST_F(MacAppStateStartTest, AStoredUserIsSignedInBeforeAnythingQueuedRuns) {
    storage.saveAuthState(true, std::string("user_1"));
    main.runPending();
    auto hudController = std::make_unique<FakeHUDController>();
    // Built directly instead of through createState, and with no runPending afterwards, so the
    // signed-in value can only come from the creation itself.
    state = MacAppState::create({main, storage, log, notifications, clock, appInfo, clipboard, keys,
                                 accessibility, frontApps, keyboardFocus, std::move(hudController), pipeline});
    EXPECT_TRUE(state->isSignedIn.get());
}

TEST_F(MacAppStateStartTest, SignInStateFollowsEveryChange) {
    createState();
    signIn();
    EXPECT_TRUE(state->isSignedIn.get());
    storage.clearAuthState(true);
    // The sign-out is seen once the queued notification has run.
    main.runPending();
    EXPECT_FALSE(state->isSignedIn.get());
}

TEST_F(MacAppStateStartTest, TheDefaultStructureIsStoredWithoutTouchingTheCurrentOne) {
    createState();
    state->setDefaultStructure(Structure::social);
    // The pick goes to local storage for later dictations, while the structure in use stays text.
    EXPECT_EQ(storage.localDefaultFormatId(), "social");
    EXPECT_EQ(state->currentStructure.get(), Structure::text);
    EXPECT_TRUE(accountSettings.reasons.empty());  // signed out: nothing goes to an account
}

TEST_F(MacAppStateStartTest, ADefaultPickedWhileSignedInIsTheAccountsAtOnceAndAtTheNextStart) {
    signIn();
    // The account's settings, changed on the service, are in force over the local ones.
    storage.saveBootstrapSnapshot({.userId = "user_1",
                                   .settings = {.defaultFormatId = "email",
                                                .appFormatRules = {},
                                                .experimentalFlags = {},
                                                .updatedAt = Date{700000000.0}},
                                   .customWords = {},
                                   .history = {},
                                   .refreshedAt = clock.now()});
    createState();
    // Proves that the account's format is in force before the pick; without it the checks below
    // could pass with the snapshot ignored.
    ASSERT_EQ(state->currentStructure.get(), Structure::email);

    state->setDefaultStructure(Structure::notes);
    // The effective id is the one that counts here: the pick must win over the email setting that
    // the snapshot brought. One reason is noted, so the account is told once.
    EXPECT_EQ(storage.effectiveDefaultFormatId(), "notes");
    EXPECT_EQ(accountSettings.reasons, std::vector<std::string>{"default_structure_picked"});
    // The old state goes first, so the pick has to come back from storage and not from memory.
    state.reset();
    createState();  // the next start, before the service has taken the pick
    EXPECT_EQ(state->currentStructure.get(), Structure::notes);
}

TEST_F(MacAppStateStartTest, AnUndecodableHistoryFileShowsAsEmpty) {
    storage.addHistoryEntry({Uuid::random(), "a", "A.", "text", std::nullopt, "Parlendo", Date{100.0}});
    // Saving is delayed, so the file is written out now. A save still waiting could otherwise
    // replace the damaged content below with a valid list.
    storage.flushHistory();
    // Well-formed JSON of the wrong shape: an object where a list is expected.
    std::ofstream(*storage.historyFileURL(), std::ios::trunc) << "{\"not\": \"a list\"}";
    createState();
    EXPECT_TRUE(state->history.get().empty());
}

// A large journal left by an earlier run must not hold up the window: the saved clips show at
// once, the journal's changes as soon as they are read.
TEST_F(MacAppStateStartTest, TheSavedHistoryShowsWhileTheJournalIsStillRead) {
    const TranscriptionEntry saved = clip("saved", 100.0);
    const TranscriptionEntry journaled = clip("journaled", 200.0);
    storage.addHistoryEntry(saved);
    // Moves the first clip into the history file, so the line appended next is a change which that
    // file does not hold.
    storage.flushHistory();
    std::ofstream(*storage.containerURL() / SharedStorage::kHistoryJournalFileName, std::ios::app)
        << *HistoryChange{.kind = HistoryChange::Kind::add, .entry = journaled}.line();

    // A separate executor for reading the journal lets the test hold that step back and look at
    // the state in between.
    ManualMainExecutor opener;
    // A second storage over the same directory, as a new run of the program would open it.
    SharedStorage next(defaults, dir / "support", notifications, clock, log, nullptr, SharedStorage::kHistorySaveDelay,
                       SharedStorage::kHistoryRetryDelay, &opener);
    createState(next);
    EXPECT_EQ(state->history.get(), std::vector{saved});

    // The order matters: the opener reads the journal, and the main queue then brings the result
    // to the state.
    opener.runPending();
    main.runPending();
    EXPECT_EQ(state->history.get(), (std::vector{journaled, saved}));
    // The state uses the local storage above, which is destroyed at the end of this test, while
    // the state belongs to the fixture. It must therefore go first.
    state.reset();
}

TEST_F(MacAppStateStartTest, DeletingAClipReloadsAndCollapsesItOnlyWhenExpanded) {
    TranscriptionEntry first{Uuid::random(), "a", "A.", "text", std::nullopt, "Parlendo", Date{100.0}};
    TranscriptionEntry second{Uuid::random(), "b", "B.", "text", std::nullopt, "Parlendo", Date{200.0}};
    storage.addHistoryEntry(first);
    storage.addHistoryEntry(second);
    createState();

    // The second clip is expanded while the first is deleted, so the expansion must stay; deleting
    // the expanded clip itself then clears it.
    state->expandedClipId = second.id;
    state->deleteHistoryEntry(first.id);
    EXPECT_EQ(state->history.get(), std::vector<TranscriptionEntry>{second});
    EXPECT_EQ(state->expandedClipId.get(), second.id);

    state->deleteHistoryEntry(second.id);
    EXPECT_TRUE(state->history.get().empty());
    EXPECT_EQ(state->expandedClipId.get(), std::nullopt);

    state->expandedClipId = first.id;
    state->deleteHistoryEntry(first.id);  // no longer there: ignored, still collapsed
    EXPECT_EQ(state->expandedClipId.get(), std::nullopt);
}

TEST_F(MacAppStateStartTest, TheTargetIsTheLastApplicationOtherThanThisProgram) {
    // This program is in front from the beginning, so no other application has been seen and the
    // target has no name or bundle id.
    frontApps->setFrontmost(kThisProgram);
    createState();
    EXPECT_EQ(state->targetAppName.get(), "Unknown");
    EXPECT_EQ(state->targetAppBundleId.get(), std::nullopt);

    frontApps->activate(kEditor);
    main.runPending();
    EXPECT_EQ(state->targetAppName.get(), "Editor");
    EXPECT_EQ(state->targetAppBundleId.get(), "com.example.Editor");

    frontApps->activate(kThisProgram);
    main.runPending();
    EXPECT_EQ(state->targetAppName.get(), "Editor");
    // A wrong name is planted to show that the refresh writes the remembered application back even
    // while this program is in front.
    state->targetAppName = "stale";
    state->refreshTargetApp();
    EXPECT_EQ(state->targetAppName.get(), "Editor");
    EXPECT_EQ(state->targetAppBundleId.get(), "com.example.Editor");

    // The snapshot a hook sees refreshes the target first.
    frontApps->setFrontmost(RunningApplication{"org.example.Notes", "Notes"});
    // setFrontmost was called without an activation, so Notes can appear here only if building the
    // snapshot asks for the application in front.
    const WorkflowSnapshot snapshot = state->makeWorkflowSnapshot();
    EXPECT_EQ(snapshot.hostAppBundleId, "org.example.Notes");
    EXPECT_EQ(snapshot.hostAppName, "Notes");
    EXPECT_EQ(snapshot.formatId, "text");
    EXPECT_EQ(snapshot.recordingMode, "toggle");
    EXPECT_EQ(snapshot.timestamp, clock.now());
}

TEST_F(MacAppStateStartTest, AnApplicationWithoutANameIsUnknownAndNotRemembered) {
    frontApps->setFrontmost(kEditor);
    createState();
    // The editor was remembered at creation. An application without a name clears that memory, yet
    // its bundle id is still shown.
    frontApps->activate(RunningApplication{"org.example.Nameless", std::nullopt});
    main.runPending();
    EXPECT_EQ(state->targetAppName.get(), "Unknown");
    EXPECT_EQ(state->targetAppBundleId.get(), "org.example.Nameless");

    // With this program in front a refresh only restores a remembered name; there is none.
    frontApps->setFrontmost(kThisProgram);
    // The planted value must survive the refresh, since there is no remembered application to
    // replace it with.
    state->targetAppBundleId = std::string("changed");
    state->refreshTargetApp();
    EXPECT_EQ(state->targetAppBundleId.get(), "changed");
}

TEST_F(MacAppStateStartTest, ActivationsAfterTheStateIsGoneReachNobody) {
    createState();
    frontApps->activate(kEditor);  // handled on the main thread later
    state.reset();
    // The activation is still queued although its receiver is gone, so running it must not touch
    // the destroyed state. The observer count shows that the state also withdrew its registration.
    main.runPending();
    EXPECT_EQ(frontApps->observerCount(), 0u);
}

TEST(RecordingControlModeTest, TravelsAsItsExactRawValue) {
    // Each mode must come back from its own raw value, or a stored choice would be lost on
    // reading.
    for (const RecordingControlMode mode : kAllRecordingControlModes) {
        EXPECT_EQ(recordingControlModeFromRawValue(rawValue(mode)), mode);
    }
    EXPECT_EQ(rawValue(RecordingControlMode::pushToTalk), "pushToTalk");
    // Matching is case-sensitive, and an unknown or empty value yields nothing instead of a
    // default mode.
    EXPECT_EQ(recordingControlModeFromRawValue("PushToTalk"), std::nullopt);
    EXPECT_EQ(recordingControlModeFromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace parlendo
