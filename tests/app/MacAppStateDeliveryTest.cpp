/*
 * Checks where a delivered text ends up, in the focused window or only on the clipboard, and which
 * workflow event reports it. The tests drive the application state over fakes of the clipboard,
 * keys, focus and permission. A paste writes the clipboard, posts the keys, waits for the target
 * to fetch the text and then puts the earlier text back; later writes queue behind an unfetched
 * paste. Time is virtual, so polls, limits and restores run only when a test advances `main`. The
 * fixture's target fetches the moment the keys arrive; tests of slow or silent targets replace
 * that callback.
 */
#include <gtest/gtest.h>

#include "app/MacAppStateFixture.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;

class MacAppStateDeliveryTest : public MacAppStateTest {
  protected:
    // "previous" is the text a restore has to bring back. It goes on the clipboard after the
    // state's start-up jobs have run, as a write from another program.
    void SetUp() override {
        createReadyState();
        clipboard->putExternal("previous");
    }
};

TEST_F(MacAppStateDeliveryTest, RoutesEachTextByHooksPermissionAndKeys) {
    // `returned` is what deliver hands back once the hooks have changed the text, `prompts` counts
    // permission requests made by this row alone, and `event` is empty when nothing is left to
    // deliver.
    struct Case {
        const char* name;
        std::string text;
        RunningApplication front;
        bool trusted;
        bool keysFail;
        std::string returned;
        std::vector<std::string> pasted;
        std::string clipboardAfter;  // once every restore has run
        int prompts;
        std::optional<WorkflowEvent> event;
    };
    // A text that was only copied is reported as textPasted too; the action and the reason tell
    // the two outcomes apart.
    const auto pasted = [](std::int64_t chars, WorkflowDeliveryAction action, std::string reason) {
        return WorkflowEvent::textPasted(chars, "pipeline", action, std::move(reason));
    };
    const RunningApplication settings{"com.apple.systempreferences", "System Settings"};
    // The mixed case is deliberate: the reason in the event carries the identifier in lower case,
    // while the snapshot keeps it as the application gave it.
    const RunningApplication bitwarden{"com.Bitwarden.Desktop", "Bitwarden"};
    // The rows also fix the order of the checks: a sensitive application without permission is
    // reported as sensitive, with no prompt. Characters are counted after the hooks and as a
    // reader sees them: "hello [[br]] world" has 18 but counts 11 once it is "hello\nworld", and
    // the last row counts 6 for 8 code points, since the accent joins its letter and the skin tone
    // its thumb.
    const std::vector<Case> cases{
        {"trusted paste",
         "Hello world",
         kEditor,
         true,
         false,
         "Hello world",
         {"Hello world"},
         "previous",
         0,
         pasted(11, WorkflowDeliveryAction::paste, "default")},
        {"no permission",
         "Hello world",
         kEditor,
         false,
         false,
         "Hello world",
         {},
         "Hello world",
         1,
         pasted(11, WorkflowDeliveryAction::copyOnly, "missingAccessibilityPermission")},
        {"sensitive application",
         "pa55",
         settings,
         true,
         false,
         "pa55",
         {},
         "pa55",
         0,
         pasted(4, WorkflowDeliveryAction::copyOnly, "sensitiveTargetApp:com.apple.systempreferences")},
        {"sensitive and no permission",
         "pa55",
         bitwarden,
         false,
         false,
         "pa55",
         {},
         "pa55",
         0,
         pasted(4, WorkflowDeliveryAction::copyOnly, "sensitiveTargetApp:com.bitwarden.desktop")},
        {"keys not posted",
         "Hello",
         kEditor,
         true,
         true,
         "Hello",
         {},
         "Hello",
         0,
         pasted(5, WorkflowDeliveryAction::copyOnly, "pasteKeysFailed")},
        {"empty", "", kEditor, true, false, "", {}, "previous", 0, std::nullopt},
        {"white space only", " \n\t ", kEditor, true, false, "", {}, "previous", 0, std::nullopt},
        {"snippet expanded then compacted",
         "hello [[br]] world",
         kEditor,
         true,
         false,
         "hello\nworld",
         {"hello\nworld"},
         "previous",
         0,
         pasted(11, WorkflowDeliveryAction::paste, "default")},
        {"multi-code-point characters",
         "cafe\u0301 \U0001F44D\U0001F3FD",
         kEditor,
         true,
         false,
         "cafe\u0301 \U0001F44D\U0001F3FD",
         {"cafe\u0301 \U0001F44D\U0001F3FD"},
         "previous",
         0,
         pasted(6, WorkflowDeliveryAction::paste, "default")},
    };
    // All rows share one state and one set of fakes, so everything a row reads or changes is set
    // again here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard->putExternal("previous");
        pastedTexts.clear();
        frontApps->setFrontmost(c.front);
        accessibility->setTrusted(c.trusted);
        keys->setFailing(c.keysFail);
        // The request counter runs on over the rows, so each row compares the difference.
        const int promptsBefore = accessibility->requests();
        recorder->events.clear();
        recorder->snapshots.clear();

        EXPECT_EQ(state->deliver(c.text, "pipeline"), c.returned);
        // Long enough for a restore to run, and it leaves no pending job that could write the
        // clipboard during the next row.
        main.advanceBy(PasteQueue::kFetchWaitLimit);

        EXPECT_EQ(pastedTexts, c.pasted);
        EXPECT_EQ(clipboard->text(), c.clipboardAfter);
        EXPECT_EQ(accessibility->requests() - promptsBefore, c.prompts);
        EXPECT_EQ(recorder->events,
                  c.event ? std::vector<WorkflowEvent>{*c.event} : std::vector<WorkflowEvent>{});
        // A row without an event has no snapshot either, and at(0) would throw.
        if (c.event) {
            EXPECT_EQ(recorder->snapshots.at(0).hostAppBundleId, c.front.bundleIdentifier);
        }
    }
}

// A clip's Paste is pressed in this program's window: the keys go where the user was before, or
// nowhere when that window is gone.
TEST_F(MacAppStateDeliveryTest, APastedClipGoesBackToTheWindowTheUserLeft) {
    // Holds the activation count as it stood each time keys were posted, which shows that the
    // window was brought forward before the keys and not after.
    std::vector<int> activationsAtKeys;
    // This replaces the fixture's callback, so it has to fetch the text itself; otherwise the
    // paste would count as not fetched.
    keys->setOnPaste([&] {
        activationsAtKeys.push_back(frontApps->windowActivations());
        pastedTexts.push_back(clipboard->fetch().value_or("(nothing)"));
    });
    state->paste("Again");
    EXPECT_EQ(pastedTexts, std::vector<std::string>{"Again"});
    EXPECT_EQ(recorder->events, std::vector{WorkflowEvent::textPasted(
                                    5, "manual-paste", WorkflowDeliveryAction::paste, "default")});
    // Lets the first paste finish its restore, so that the clipboard checked below holds only what
    // the second one left.
    main.advanceBy(PasteQueue::kRestoreDelay);

    recorder->events.clear();
    frontApps->setLastExternalWindowExists(false);
    state->paste("Orphan");
    main.advanceBy(PasteQueue::kFetchWaitLimit);
    // The one attempt is that of "Again": without a window to return to, no keys are posted at
    // all.
    EXPECT_EQ(keys->attempts(), 1);
    EXPECT_EQ(clipboard->text(), "Orphan");
    EXPECT_EQ(recorder->events,
              std::vector{WorkflowEvent::textPasted(6, "manual-paste", WorkflowDeliveryAction::copyOnly,
                                                    "targetWindowGone")});

    // A finished dictation pastes where the keyboard is: nothing is moved.
    state->deliver("Dictated", "pipeline");
    // Two entries for three texts, because "Orphan" posted no keys.
    EXPECT_EQ(activationsAtKeys, (std::vector{1, 2}));
}

// With this program's own window in front, the keys reach only a text field of its own; anywhere
// else in the window they do nothing, so the text stays on the clipboard and counts as copied.
TEST_F(MacAppStateDeliveryTest, InThisProgramsOwnWindowOnlyATextFieldTakesADictation) {
    frontApps->setFrontmost(kThisProgram);
    keyboardFocus->setHolder(KeyboardFocus::Holder::ownWindow);
    // Starts empty, so the comparison below also proves that the callback was called.
    std::optional<WorkflowDeliveryAction> action;
    EXPECT_EQ(
        state->deliver("Dictated", "pipeline",
                       [&](const std::string&, std::optional<WorkflowDeliveryAction> how) { action = how; }),
        "Dictated");
    main.advanceBy(PasteQueue::kFetchWaitLimit);
    EXPECT_EQ(keys->attempts(), 0);
    EXPECT_EQ(clipboard->text(), "Dictated");
    EXPECT_EQ(action, WorkflowDeliveryAction::copyOnly);
    EXPECT_EQ(recorder->events,
              std::vector{WorkflowEvent::textPasted(8, "pipeline", WorkflowDeliveryAction::copyOnly,
                                                    "ownWindowWithoutTextField")});

    recorder->events.clear();
    // The front application is still this program; only the holder of the keyboard focus changes
    // the outcome.
    keyboardFocus->setHolder(KeyboardFocus::Holder::ownTextField);
    state->deliver("Search words", "pipeline");
    // The single entry also shows that "Dictated" was not pasted earlier.
    EXPECT_EQ(pastedTexts, std::vector<std::string>{"Search words"});
    EXPECT_EQ(recorder->events, std::vector{WorkflowEvent::textPasted(
                                    12, "pipeline", WorkflowDeliveryAction::paste, "default")});
}

// Terminals that paste the primary selection get the text there too, and their own keys.
TEST_F(MacAppStateDeliveryTest, TheFocusedTargetChoosesThePasteKeysAndSelection) {
    // The shortcut that leaves the primary selection alone comes first, while no delivery of this
    // test has filled it. No time passes between the rounds: the first text is fetched at once, so
    // it does not hold the second back.
    for (const PasteShortcut& shortcut : {PasteShortcut{PasteShortcut::Keys::controlShiftV, false},
                                          PasteShortcut{PasteShortcut::Keys::shiftInsert, true}}) {
        keys->setFocusShortcut(shortcut);
        state->deliver("ls -l", "pipeline");
        EXPECT_EQ(keys->postedKeys(), shortcut.keys);
        EXPECT_EQ(clipboard->primarySelection(),
                  shortcut.readsPrimarySelection ? std::optional<std::string>("ls -l") : std::nullopt);
    }
}

TEST_F(MacAppStateDeliveryTest, ThePreviousTextReturnsTwoTenthsOfASecondAfterAFetchedPaste) {
    state->deliver("Dictated", "pipeline");
    // Stops one millisecond short of the restore, so a delay that is too short fails here and one
    // that is too long fails at the next check.
    main.advanceBy(199ms);
    EXPECT_EQ(clipboard->text(), "Dictated");
    main.advanceBy(1ms);
    EXPECT_EQ(clipboard->text(), "previous");
}

TEST_F(MacAppStateDeliveryTest, ThePreviousTextWaitsForASlowTargetToFetchTheDictatedOne) {
    keys->setOnPaste(nullptr);  // the target asks for the clipboard later
    state->deliver("Dictated", "pipeline");
    // Well past the 200 ms after which a fetched paste is restored: without a fetch the dictated
    // text has to stay, or the target would paste the old one.
    main.advanceBy(600ms);
    EXPECT_EQ(clipboard->fetch(), "Dictated");
    // The fetch is noticed by polling, so one interval is enough. The restore delay has already
    // passed by then and adds no further wait.
    main.advanceBy(PasteQueue::kFetchPollInterval);
    EXPECT_EQ(clipboard->text(), "previous");

    EXPECT_EQ(recorder->events.back(),
              WorkflowEvent::textPasted(8, "pipeline", WorkflowDeliveryAction::paste, "default"));
}

// A target that never asks for the text (Ctrl+V into a terminal) pasted nothing: the text stays on
// the clipboard for the user, and the event, told only once the wait is over, says copied.
TEST_F(MacAppStateDeliveryTest, ATextNobodyFetchedStaysOnTheClipboardAndCountsAsCopied) {
    keys->setOnPaste(nullptr);
    // A list rather than a single value, so that a second call of the callback would show.
    std::vector<std::optional<WorkflowDeliveryAction>> told;
    state->deliver("Unclaimed", "pipeline",
                   [&](const std::string& delivered, std::optional<WorkflowDeliveryAction> action) {
                       EXPECT_EQ(delivered, "Unclaimed");
                       told.push_back(action);
                   });
    // Nothing may be reported while the target could still fetch the text, up to the last
    // millisecond before the limit.
    main.advanceBy(PasteQueue::kFetchWaitLimit - 1ms);
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(recorder->events.empty());
    main.advanceBy(1ms);
    EXPECT_EQ(told, std::vector<std::optional<WorkflowDeliveryAction>>{WorkflowDeliveryAction::copyOnly});
    EXPECT_EQ(recorder->events, std::vector{WorkflowEvent::textPasted(
                                    9, "pipeline", WorkflowDeliveryAction::copyOnly, "pasteNotFetched")});
    // A second full wait shows that no late restore brings "previous" back.
    main.advanceBy(PasteQueue::kFetchWaitLimit);
    EXPECT_EQ(clipboard->text(), "Unclaimed");
}

TEST_F(MacAppStateDeliveryTest, ADictatedTextStaysWhenTheClipboardHeldNoText) {
    // With no earlier text there is nothing to put back, and the clipboard is not emptied instead.
    clipboard->putExternal(std::nullopt);
    state->deliver("Dictated", "pipeline");
    main.advanceBy(PasteQueue::kFetchWaitLimit);
    EXPECT_EQ(clipboard->text(), "Dictated");
}

// The second paste comes at 100 ms, before the restore due at 200 ms. It finds "First" on the
// clipboard and puts that back, so "previous" does not return.
TEST_F(MacAppStateDeliveryTest, TwoQuickPastesLeaveTheFirstDictatedText) {
    state->deliver("First", "pipeline");
    main.advanceBy(100ms);
    state->deliver("Second", "manual-paste");
    main.advanceBy(PasteQueue::kFetchWaitLimit);
    EXPECT_EQ(pastedTexts, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(clipboard->text(), "First");
}

// The target asks for the clipboard only when it handles a keystroke, some time after it was
// sent: a later write must not replace the text before that.
class SlowTargetDeliveryTest : public MacAppStateDeliveryTest {
  protected:
    // The base set-up installs a callback that fetches at once, so this one must be set after it.
    void SetUp() override {
        MacAppStateDeliveryTest::SetUp();
        keys->setOnPaste([this] { ++unhandledKeystrokes; });
    }
    // Each keystroke gets what the clipboard holds now, not what it held when the keys were
    // posted. A text replaced too early would therefore show up here as the wrong paste.
    void targetHandlesKeystrokes() {
        for (; unhandledKeystrokes > 0; --unhandledKeystrokes) {
            pastedTexts.push_back(clipboard->fetch().value_or("(nothing)"));
        }
    }
    int unhandledKeystrokes = 0;
};

TEST_F(SlowTargetDeliveryTest, TwoDeliveriesInOneTurnEachPasteTheirOwnText) {
    EXPECT_EQ(state->deliver("First", "pipeline"), "First");
    // Returns its text at once although the paste itself is still queued behind the first.
    EXPECT_EQ(state->deliver("Second", "manual-paste"), "Second");
    targetHandlesKeystrokes();
    // Only one keystroke was waiting: the second text is neither written nor posted until the
    // first is fetched.
    EXPECT_EQ(pastedTexts, std::vector<std::string>{"First"});

    // The poll sees the fetch and lets the second paste write the clipboard and post its keys.
    main.advanceBy(PasteQueue::kFetchPollInterval);
    targetHandlesKeystrokes();
    EXPECT_EQ(pastedTexts, (std::vector<std::string>{"First", "Second"}));
    // The second paste needs a poll of its own before its event is reported.
    main.advanceBy(PasteQueue::kFetchPollInterval);
    EXPECT_EQ(recorder->events,
              (std::vector{
                  WorkflowEvent::textPasted(5, "pipeline", WorkflowDeliveryAction::paste, "default"),
                  WorkflowEvent::textPasted(6, "manual-paste", WorkflowDeliveryAction::paste, "default")}));

    // The second paste remembered the first text: once both restores ran, that is what is left.
    main.advanceBy(PasteQueue::kFetchWaitLimit);
    EXPECT_EQ(clipboard->text(), "First");
}

TEST_F(SlowTargetDeliveryTest, ACopyWaitsForThePasteBeforeItUntilTheWaitLimit) {
    state->deliver("Dictated", "pipeline");
    state->copyToClipboard("Clip");
    frontApps->setFrontmost(RunningApplication{"com.Bitwarden.Desktop", "Bitwarden"});
    // A copy queues like a paste, although it posts no keys, because its write would replace the
    // text the first target has yet to fetch.
    state->deliver("Secret", "pipeline");  // copy only
    EXPECT_EQ(clipboard->text(), "Dictated");

    // A target that never handles the keystroke holds the later writes back only so long; the
    // previous text does not come back over a paste that did not happen.
    main.advanceBy(PasteQueue::kFetchWaitLimit - 1ms);
    EXPECT_EQ(clipboard->text(), "Dictated");
    main.advanceBy(1ms);
    EXPECT_EQ(clipboard->text(), "Secret");
    // The writes are "Dictated", "Clip" and "Secret"; a restore of "previous" would have made a
    // fourth.
    EXPECT_EQ(clipboard->writeCount(), 3);
}

TEST_F(MacAppStateDeliveryTest, CopyToClipboardOnlyCopies) {
    // An empty text is ignored rather than clearing the clipboard.
    state->copyToClipboard("");
    EXPECT_EQ(clipboard->text(), "previous");
    // The double space survives, since a plain copy does not go through the hooks that compact a
    // delivered text.
    state->copyToClipboard("Clip  text");
    EXPECT_EQ(clipboard->text(), "Clip  text");
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_TRUE(pastedTexts.empty());
}

}  // namespace
}  // namespace parlendo
