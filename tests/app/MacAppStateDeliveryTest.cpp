#include <gtest/gtest.h>

#include "app/MacAppStateFixture.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;

class MacAppStateDeliveryTest : public MacAppStateTest {
  protected:
    void SetUp() override {
        createReadyState();
        clipboard->putExternal("previous");
    }
};

TEST_F(MacAppStateDeliveryTest, RoutesEachTextByHooksPermissionAndKeys) {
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
    const auto pasted = [](std::int64_t chars, WorkflowDeliveryAction action, std::string reason) {
        return WorkflowEvent::textPasted(chars, "pipeline", action, std::move(reason));
    };
    const RunningApplication settings{"com.apple.systempreferences", "System Settings"};
    const RunningApplication bitwarden{"com.Bitwarden.Desktop", "Bitwarden"};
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
         "hello world",
         {"hello world"},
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard->putExternal("previous");
        pastedTexts.clear();
        frontApps->setFrontmost(c.front);
        accessibility->setTrusted(c.trusted);
        keys->setFailing(c.keysFail);
        const int promptsBefore = accessibility->requests();
        recorder->events.clear();
        recorder->snapshots.clear();

        EXPECT_EQ(state->deliver(c.text, "pipeline"), c.returned);
        main.advanceBy(PasteQueue::kFetchWaitLimit);

        EXPECT_EQ(pastedTexts, c.pasted);
        EXPECT_EQ(clipboard->text(), c.clipboardAfter);
        EXPECT_EQ(accessibility->requests() - promptsBefore, c.prompts);
        EXPECT_EQ(recorder->events,
                  c.event ? std::vector<WorkflowEvent>{*c.event} : std::vector<WorkflowEvent>{});
        if (c.event) {
            EXPECT_EQ(recorder->snapshots.at(0).hostAppBundleId, c.front.bundleIdentifier);
        }
    }
}

TEST_F(MacAppStateDeliveryTest, APastedClipIsDeliveredWithItsOwnTrigger) {
    state->paste("Again");
    EXPECT_EQ(pastedTexts, std::vector<std::string>{"Again"});
    EXPECT_EQ(recorder->events, std::vector{WorkflowEvent::textPasted(
                                    5, "manual-paste", WorkflowDeliveryAction::paste, "default")});
}

TEST_F(MacAppStateDeliveryTest, ThePreviousTextReturnsTwoTenthsOfASecondAfterAFetchedPaste) {
    state->deliver("Dictated", "pipeline");
    main.advanceBy(199ms);
    EXPECT_EQ(clipboard->text(), "Dictated");
    main.advanceBy(1ms);
    EXPECT_EQ(clipboard->text(), "previous");
}

TEST_F(MacAppStateDeliveryTest, ThePreviousTextWaitsForASlowTargetToFetchTheDictatedOne) {
    keys->setOnPaste(nullptr);  // the target asks for the clipboard later
    state->deliver("Dictated", "pipeline");
    main.advanceBy(600ms);
    EXPECT_EQ(clipboard->fetch(), "Dictated");
    main.advanceBy(PasteQueue::kFetchPollInterval);
    EXPECT_EQ(clipboard->text(), "previous");

    // A target that never asks does not keep the previous text away for good.
    state->deliver("Unclaimed", "pipeline");
    main.advanceBy(PasteQueue::kFetchWaitLimit - 1ms);
    EXPECT_EQ(clipboard->text(), "Unclaimed");
    main.advanceBy(1ms);
    EXPECT_EQ(clipboard->text(), "previous");
}

TEST_F(MacAppStateDeliveryTest, ADictatedTextStaysWhenTheClipboardHeldNoText) {
    clipboard->putExternal(std::nullopt);
    state->deliver("Dictated", "pipeline");
    main.advanceBy(PasteQueue::kFetchWaitLimit);
    EXPECT_EQ(clipboard->text(), "Dictated");
}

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
    void SetUp() override {
        MacAppStateDeliveryTest::SetUp();
        keys->setOnPaste([this] { ++unhandledKeystrokes; });
    }
    void targetHandlesKeystrokes() {
        for (; unhandledKeystrokes > 0; --unhandledKeystrokes) {
            pastedTexts.push_back(clipboard->fetch().value_or("(nothing)"));
        }
    }
    int unhandledKeystrokes = 0;
};

TEST_F(SlowTargetDeliveryTest, TwoDeliveriesInOneTurnEachPasteTheirOwnText) {
    EXPECT_EQ(state->deliver("First", "pipeline"), "First");
    EXPECT_EQ(state->deliver("Second", "manual-paste"), "Second");
    targetHandlesKeystrokes();
    EXPECT_EQ(pastedTexts, std::vector<std::string>{"First"});

    main.advanceBy(PasteQueue::kFetchPollInterval);
    targetHandlesKeystrokes();
    EXPECT_EQ(pastedTexts, (std::vector<std::string>{"First", "Second"}));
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
    state->deliver("Secret", "pipeline");  // copy only
    EXPECT_EQ(clipboard->text(), "Dictated");

    // A target that never handles the keystroke holds the later writes back only so long.
    main.advanceBy(PasteQueue::kFetchWaitLimit - 1ms);
    EXPECT_EQ(clipboard->text(), "Dictated");
    main.advanceBy(1ms);
    EXPECT_EQ(clipboard->text(), "previous");  // the copies, then the restore, in that order
    EXPECT_EQ(clipboard->writeCount(), 4);
}

TEST_F(MacAppStateDeliveryTest, CopyToClipboardOnlyCopies) {
    state->copyToClipboard("");
    EXPECT_EQ(clipboard->text(), "previous");
    state->copyToClipboard("Clip  text");
    EXPECT_EQ(clipboard->text(), "Clip  text");
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_TRUE(pastedTexts.empty());
}

}  // namespace
}  // namespace parlendo
