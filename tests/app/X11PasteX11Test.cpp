#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <QClipboard>
#include <QFile>
#include <QFileSystemWatcher>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWindow>

#include "app/MacAppState.h"
#include "platform/AppInfo.h"
#include "platform/OpenboxSession.h"
#include "platform/X11TestSupport.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11FrontAppProvider.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11SelectionReader.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtKeyboardFocus.h"
#include "storage/StorageFixture.h"
#include "support/ManualMainExecutor.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace parlendo {
namespace {

using namespace std::chrono_literals;
using x11test::clipboardSeenByAnotherClient;
using x11test::runToEnd;

class NoPanel final : public HUDController {
  public:
    void show(MacAppState&) override {}
    void hidePanel() override {}
};

// A window of this program with one button: all of it.
class ClickableWindow final : public QWindow {
  public:
    std::function<void()> clicked;

  protected:
    // Each click is handled once.
    void mouseReleaseEvent(QMouseEvent*) override {
        if (const auto handler = std::exchange(clicked, nullptr)) handler();
    }
};

class X11PasteTest : public StorageTest {
  protected:
    ~X11PasteTest() override {
        // Alt stays down if a paste never released it; later tests on this server would inherit it.
        XTestFakeKeyEvent(windows_->get(), altKey(), False, CurrentTime);
        x11test::clearActiveWindow(*windows_);
        for (auto& copier : copiers_) {
            copier->kill();
            copier->waitForFinished();
        }
    }

    KeyCode altKey() const { return XKeysymToKeycode(windows_->get(), XK_Alt_L); }

    // What a copy in another program does: that client owns the clipboard until someone else
    // takes it over.
    void copyInAnotherClient(const QString& text) {
        auto& xclip = *copiers_.emplace_back(std::make_unique<QProcess>());
        xclip.setProcessChannelMode(QProcess::MergedChannels);
        xclip.start("xclip", {"-i", "-selection", "clipboard", "-quiet"});
        xclip.write(text.toUtf8());
        xclip.closeWriteChannel();
        ASSERT_TRUE(x11test::pumpQtUntil([&] { return xclip.peek(4096).contains("Waiting for selection"); }));
        // xclip may say so before its claim reached the server: a reader could still meet the owner
        // before it.
        ASSERT_TRUE(x11test::pumpQtUntil(
            [&] { return x11test::clipboardSeenByAnotherClient() == text.toStdString(); }));
        // Qt learns that it lost the clipboard from an event of its own.
        ASSERT_TRUE(x11test::pumpQtUntil([] { return !QGuiApplication::clipboard()->ownsClipboard(); }));
    }

    // The target becomes the active window, and another program holds the clipboard.
    void bringForwardOverCopiedText(x11test::PasteTarget& target) {
        const Window window = target.waitUntilReady();
        ASSERT_NE(window, 0u);
        x11test::setActiveWindow(*windows_, window);
        copyInAnotherClient("Earlier clipboard text");
    }

    // The application state over the real clipboard, keys and front application.
    std::shared_ptr<MacAppState> createState() {
        auto identifier = std::make_shared<X11AppIdentifier>(
            RunningApplication{"com.tessaro.parlendo", "Parlendo"},
            std::make_shared<DesktopEntries>(std::vector<std::filesystem::path>{}, ""));
        auto state = MacAppState::create(
            {main, storage, log, notifications, clock, appInfo_, clipboard_,
             std::make_shared<X11KeySynthesizer>(display_), std::make_shared<X11AccessibilityTrust>(display_),
             std::make_shared<X11FrontAppProvider>(display_, main, identifier),
             std::make_shared<QtKeyboardFocus>(), std::make_unique<NoPanel>(), nullptr});
        main.runPending();
        return state;
    }

    // This program's own window takes the keyboard. Asked of the server: Qt keeps a window that
    // has just lost the focus as its focus window for a while.
    void turnToOwnWindow(QWindow& own) {
        own.show();
        own.requestActivate();
        ASSERT_TRUE(x11test::pumpQtUntil([&] {
            Window focus = None;
            int revert = 0;
            XGetInputFocus(windows_->get(), &focus, &revert);
            return focus == own.winId() && own.isExposed();
        }));
    }

    // The user clicks a button in this program's window: the window manager sees the click first.
    void clickOwnWindow(QWindow& own) {
        const QPoint centre = own.mapToGlobal(QPoint(own.width() / 2, own.height() / 2));
        XTestFakeMotionEvent(windows_->get(), -1, centre.x(), centre.y(), CurrentTime);
        XTestFakeButtonEvent(windows_->get(), 1, True, CurrentTime);
        XTestFakeButtonEvent(windows_->get(), 1, False, CurrentTime);
        XFlush(windows_->get());
    }

    // Clip after clip pasted with a click in this program's window, each into the program the user
    // left, which must hold the keyboard before the keys go; done once the text was fetched.
    void pasteClipsByClicks(int count, const std::function<void(const std::string&)>& fetched) {
        auto state = createState();
        ClickableWindow own;
        own.resize(50, 50);
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            ASSERT_NO_FATAL_FAILURE(turnToOwnWindow(own));
            std::optional<WorkflowDeliveryAction> action;
            const std::string clip = "Clip " + std::to_string(i) + ".";
            own.clicked = [&] {
                state->paste(clip, [&](const std::string&, std::optional<WorkflowDeliveryAction> how) {
                    action = how;
                });
            };
            clickOwnWindow(own);
            ASSERT_TRUE(x11test::pumpQtUntil([&] { return !own.clicked; }));
            ASSERT_NO_FATAL_FAILURE(fetched(clip));
            main.advanceBy(PasteQueue::kRestoreDelay);
            EXPECT_EQ(action, WorkflowDeliveryAction::paste);
        }
        state.reset();
        main.runPending();
    }

    // A dictation finished while this program's window has the keyboard, outside any text field:
    // there the keys would do nothing, so the text stays on the clipboard and is reported as
    // copied, not as pasted into the program the user left.
    void dictateIntoOwnWindow() {
        x11test::PasteTarget target;
        ASSERT_NO_FATAL_FAILURE(bringForwardOverCopiedText(target));
        auto state = createState();
        QWindow own;
        own.resize(50, 50);
        ASSERT_NO_FATAL_FAILURE(turnToOwnWindow(own));

        state->pipelineDidComplete("Dictated text", std::nullopt);
        main.advanceBy(PasteQueue::kFetchWaitLimit);
        EXPECT_EQ(state->lastDeliveryAction.get(), WorkflowDeliveryAction::copyOnly);
        EXPECT_EQ(clipboardSeenByAnotherClient(), "Dictated text");
        EXPECT_EQ(target.text(), "");

        state.reset();
        main.runPending();
    }

    void pasteClipsFromOwnWindow(int count) {
        x11test::PasteTarget target;
        ASSERT_NE(target.waitUntilReady(), 0u);
        std::string expected;
        pasteClipsByClicks(count, [&](const std::string& clip) {
            expected += clip;
            ASSERT_TRUE(target.waitForText(expected)) << "the target holds \"" << target.text() << "\"";
        });
    }

    ManualMainExecutor main;
    const AppInfo appInfo_{PropertyDictionary{{"CFBundleIdentifier", "com.tessaro.parlendo"}}};
    std::vector<std::unique_ptr<QProcess>> copiers_;   // each ends when it loses the clipboard
    QGuiApplication& app_ = x11test::qtApplication();  // before anything of Qt's
    std::shared_ptr<X11Display> display_ = X11Display::open();
    std::unique_ptr<X11Display> windows_ = X11Display::open();  // the window manager's part
    // Read as the program reads it: another client's text over a connection of its own.
    std::shared_ptr<QtClipboard> clipboard_ = std::make_shared<QtClipboard>(
        [reader = std::make_shared<X11SelectionReader>(display_)] { return reader->clipboardText(); });
};

// A terminal emulator running a program that writes whatever the terminal receives into a file,
// byte by byte (no line editing holds a line back).
class Terminal {
  public:
    Terminal(const QString& program, const QStringList& optionsBeforeCommand) {
        // Each write wakes the event loop of waitForText.
        QFile(dir_.filePath("received")).open(QIODevice::WriteOnly);
        watcher_.addPath(dir_.filePath("received"));
        const QString command = "stty -icanon; cat >> '" + dir_.filePath("received") + "'";
        process_.start(program, optionsBeforeCommand + QStringList{"-e", "sh", "-c", command});
    }
    ~Terminal() {
        process_.kill();
        process_.waitForFinished();
    }

    // Its window once it is on the screen; 0 when it never gets there.
    Window waitUntilShown() {
        const std::string found = runToEnd(
            "xdotool", {"search", "--sync", "--onlyvisible", "--pid", QString::number(process_.processId())});
        return std::strtoul(found.c_str(), nullptr, 10);
    }
    bool waitForText(const std::string& text) {
        return x11test::pumpQtUntil([&] { return received() == text; });
    }
    std::string received() const {
        QFile file(dir_.filePath("received"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

  private:
    QTemporaryDir dir_;
    QFileSystemWatcher watcher_;
    QProcess process_;
};

TEST_F(X11PasteTest, PasteIsPossibleOnlyWithAServerThatHasXTest) {
    EXPECT_TRUE(X11AccessibilityTrust(display_).isTrusted());
    EXPECT_FALSE(X11AccessibilityTrust(nullptr).isTrusted());
    EXPECT_FALSE(X11KeySynthesizer(nullptr).postPaste(PasteShortcut::Keys::controlV));
}

// Asking for the list of formats is not a paste; asking for the text is. No program has the
// keyboard focus here, so any reader may be the target.
TEST_F(X11PasteTest, ClipboardTellsWhenAnotherClientFetchedTheText) {
    clipboard_->setText("dictated");
    EXPECT_FALSE(clipboard_->textFetched());
    EXPECT_NE(runToEnd("xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"}).find("UTF8_STRING"),
              std::string::npos);
    EXPECT_FALSE(clipboard_->textFetched());

    EXPECT_EQ(clipboardSeenByAnotherClient(), "dictated");
    EXPECT_TRUE(clipboard_->textFetched());
    EXPECT_EQ(clipboard_->text(), "dictated");

    clipboard_->setText("next");
    EXPECT_FALSE(clipboard_->textFetched());
}

// A clipboard manager copies each new text at once; that is not the paste.
TEST_F(X11PasteTest, OnlyAFetchByTheFocusedProgramCounts) {
    x11test::PasteTarget target;
    ASSERT_NE(target.waitUntilReady(), 0u);
    clipboard_->setText("dictated");
    EXPECT_EQ(clipboardSeenByAnotherClient(), "dictated");
    EXPECT_FALSE(clipboard_->textFetched());

    ASSERT_TRUE(X11KeySynthesizer(display_).postPaste(PasteShortcut::Keys::controlV));
    ASSERT_TRUE(target.waitForText("dictated"));
    EXPECT_TRUE(clipboard_->textFetched());
}

// Qt reads its own clipboard without a request, so a paste into a window of this program must not
// hold the previous text back.
TEST_F(X11PasteTest, APasteIntoAWindowOfThisProgramNeedsNoFetch) {
    QWindow window;
    window.resize(50, 50);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(x11test::pumpQtUntil([&] { return QGuiApplication::focusWindow() == &window; }));
    clipboard_->setText("dictated");
    EXPECT_TRUE(clipboard_->textFetched());
}

// The second copy elsewhere is news to no event of this process: its claim must still win.
TEST_F(X11PasteTest, ClipboardReadsAndReplacesAnotherClientsText) {
    clipboard_->setText("ours");
    EXPECT_EQ(clipboardSeenByAnotherClient(), "ours");
    copyInAnotherClient("theirs");
    copyInAnotherClient("theirs, copied later");
    EXPECT_EQ(clipboard_->text(), "theirs, copied later");

    clipboard_->setText("ours again");
    EXPECT_EQ(clipboardSeenByAnotherClient(), "ours again");
}

// The whole delivery: the hotkey's Alt is still down, the target fetches the dictated text only
// when this process serves its request, and the previous text comes back only after that.
TEST_F(X11PasteTest, DeliveryPastesIntoTheFocusedProgramAndRestoresTheClipboardAfterTheFetch) {
    x11test::PasteTarget target;
    ASSERT_NO_FATAL_FAILURE(bringForwardOverCopiedText(target));

    auto state = createState();
    EXPECT_EQ(state->targetAppName.get(), "paste_target");

    XTestFakeKeyEvent(windows_->get(), altKey(), True, CurrentTime);
    XSync(windows_->get(), False);
    EXPECT_EQ(state->deliver("Dictated text", "pipeline"), "Dictated text");

    // The target's request waits in this process's queue until Qt runs: however long that takes,
    // the previous text must not come back first.
    main.advanceBy(PasteQueue::kFetchWaitLimit / 2);
    ASSERT_TRUE(target.waitForText("Dictated text")) << "the target holds \"" << target.text() << "\"";
    main.advanceBy(PasteQueue::kFetchPollInterval);
    EXPECT_EQ(clipboardSeenByAnotherClient(), "Earlier clipboard text");

    state.reset();
    main.runPending();
}

// The target handles each keystroke, and asks for the clipboard, only after both deliveries were
// made: the second text must wait until the first has been fetched.
TEST_F(X11PasteTest, TwoDeliveriesInOneTurnPasteBothTextsInOrder) {
    x11test::PasteTarget target;
    ASSERT_NO_FATAL_FAILURE(bringForwardOverCopiedText(target));
    auto state = createState();

    EXPECT_EQ(state->deliver("First", "pipeline"), "First");
    EXPECT_EQ(state->deliver("Second", "pipeline"), "Second");
    ASSERT_TRUE(target.waitForText("First")) << "the target holds \"" << target.text() << "\"";
    main.advanceBy(PasteQueue::kFetchPollInterval);
    ASSERT_TRUE(target.waitForText("FirstSecond")) << "the target holds \"" << target.text() << "\"";

    // The second paste remembered the first text; that is what both restores leave.
    main.advanceBy(PasteQueue::kFetchWaitLimit);
    EXPECT_EQ(clipboardSeenByAnotherClient(), "First");

    state.reset();
    main.runPending();
}

// Terminals keep Ctrl+V for the program inside: xterm pastes the primary selection with
// Shift+Insert, a VTE terminal the clipboard with Ctrl+Shift+V. Each gets the dictated text, and
// the previous clipboard text comes back once it was fetched.
TEST_F(X11PasteTest, DictatedTextArrivesInRealTerminals) {
    struct Case {
        const char* program;
        QStringList options;
    };
    for (const Case& c : {Case{"xterm", {}}, Case{"lxterminal", {"--no-remote"}}}) {
        SCOPED_TRACE(c.program);
        Terminal terminal(c.program, c.options);
        const Window window = terminal.waitUntilShown();
        ASSERT_NE(window, 0u);
        XSetInputFocus(windows_->get(), window, RevertToParent, CurrentTime);
        x11test::setActiveWindow(*windows_, window);
        copyInAnotherClient("Earlier clipboard text");
        auto state = createState();

        std::optional<WorkflowDeliveryAction> action;
        state->deliver("echo 'dictated'", "pipeline",
                       [&](const std::string&, std::optional<WorkflowDeliveryAction> how) { action = how; });
        ASSERT_TRUE(terminal.waitForText("echo 'dictated'"))
            << "the terminal got \"" << terminal.received() << "\"";
        main.advanceBy(PasteQueue::kRestoreDelay);
        EXPECT_EQ(action, WorkflowDeliveryAction::paste);
        EXPECT_EQ(clipboardSeenByAnotherClient(), "Earlier clipboard text");

        state.reset();
        main.runPending();
    }
}

// A clip's Paste is pressed in this program's window, which has the keyboard by then: the text
// goes back to the program the user left; once that is gone, it is only copied.
TEST_F(X11PasteTest, APastedClipGoesToTheWindowTheUserLeft) {
    QWindow own;
    own.resize(50, 50);
    const auto pressPasteInOwnWindow = [&](std::shared_ptr<MacAppState>& state, const std::string& text) {
        own.show();
        ASSERT_TRUE(x11test::pumpQtUntil([&] { return own.isExposed(); }));
        const QPoint centre = own.mapToGlobal(QPoint(own.width() / 2, own.height() / 2));
        XTestFakeMotionEvent(windows_->get(), -1, centre.x(), centre.y(), CurrentTime);
        XTestFakeButtonEvent(windows_->get(), 1, True, CurrentTime);
        XTestFakeButtonEvent(windows_->get(), 1, False, CurrentTime);
        XFlush(windows_->get());
        own.requestActivate();
        ASSERT_TRUE(x11test::pumpQtUntil([&] { return QGuiApplication::focusWindow() == &own; }));
        state->paste(text);
    };
    std::shared_ptr<MacAppState> state;
    {
        x11test::PasteTarget target;
        ASSERT_NE(target.waitUntilReady(), 0u);
        state = createState();
        ASSERT_NO_FATAL_FAILURE(pressPasteInOwnWindow(state, "Clip text"));
        ASSERT_TRUE(target.waitForText("Clip text")) << "the target holds \"" << target.text() << "\"";
        main.advanceBy(PasteQueue::kFetchWaitLimit);
    }
    ASSERT_NO_FATAL_FAILURE(pressPasteInOwnWindow(state, "Nowhere to go"));
    EXPECT_EQ(clipboardSeenByAnotherClient(), "Nowhere to go");
    EXPECT_EQ(QGuiApplication::focusWindow(), &own);

    state.reset();
    main.runPending();
}

TEST_F(X11PasteTest, ADictationIntoThisProgramsWindowOutsideATextFieldIsOnlyCopied) {
    dictateIntoOwnWindow();
}

TEST_F(X11PasteTest, EveryPastedClipReachesTheWindowTheUserLeft) {
    pasteClipsFromOwnWindow(10);
}

// The window manager gives the keyboard back some time after it was asked to.
TEST_F(X11PasteTest, EveryPastedClipReachesTheWindowTheUserLeftUnderOpenbox) {
    x11test::OpenboxSession openbox;
    ASSERT_TRUE(openbox.running());
    pasteClipsFromOwnWindow(10);
}

}  // namespace
}  // namespace parlendo
