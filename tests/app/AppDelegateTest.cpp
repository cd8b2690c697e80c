/*
 * Checks what the app delegate does at launch, on hotkey presses, on tray clicks and on reopening.
 * Fakes for the tray, the window and the refresher write into one Journal, which shows the order
 * of calls across them, while the real GlobalHotkey runs on a scripted backend that keeps its own
 * list. Hotkey events are sent through that backend and take effect once the test runs the main
 * executor's pending jobs.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "MacAppStateFixture.h"
#include "ScriptedHotkeyBackend.h"
#include "account/AccountBootstrapRefresher.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/GlobalHotkey.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/StatusItemController.h"

namespace parlendo {
namespace {

// Writes every call into one shared journal, so the order across objects shows.
struct Journal {
    std::vector<std::string> lines;
};

// Keeps the action the delegate hands over, so a test can call `toggle` as if the tray had been
// clicked.
class FakeStatusItem final : public StatusItemController {
  public:
    explicit FakeStatusItem(Journal& journal) : journal_(journal) {}
    void install(const std::shared_ptr<MacAppState>&) override { journal_.lines.push_back("tray installed"); }
    void setOnToggleMainWindow(std::function<void()> action) override { toggle = std::move(action); }
    std::function<void()> toggle;

  private:
    Journal& journal_;
};

// Follows a window's life with plain flags that tests can read or preset. Creation and showing are
// journaled separately, so a test can tell which of them was asked for.
class FakeMainWindow final : public MainWindowController {
  public:
    explicit FakeMainWindow(Journal& journal) : journal_(journal) {}
    bool hasWindow() const override { return created; }
    bool isWindowVisible() const override { return visible; }
    void createWindow() override {
        // Stands for a state that has gone: no window is made and nothing is journaled.
        if (!stateAlive) return;
        journal_.lines.push_back("window created");
        created = true;
    }
    void show() override {
        // Showing creates a missing window first, so "window created" comes before "window shown"
        // if show() is called without one.
        if (!created) createWindow();
        journal_.lines.push_back("window shown");
        // If creation was refused, the window stays invisible even though show() was called.
        visible = created;
    }
    void hide() override {
        journal_.lines.push_back("window hidden");
        visible = false;
    }
    bool created = false;
    bool visible = false;
    bool stateAlive = true;

  private:
    Journal& journal_;
};

class FakeRefresher final : public AccountBootstrapRefresher {
  public:
    explicit FakeRefresher(Journal& journal) : journal_(journal) {}
    void refreshBootstrapIfSignedIn(std::string reason) override { journal_.lines.push_back("refresh " + reason); }
    // Drops the completion without calling it; code that waited for it here would not go on.
    void refreshBootstrapNow(std::string, Completion) override {}

  private:
    Journal& journal_;
};

class AppDelegateTest : public MacAppStateTest {
  protected:
    // configureSignIn is optional. Most tests leave it null, and the launch then has no sign-in
    // step in the journal.
    std::shared_ptr<AppDelegate> makeDelegate(std::function<void()> configureSignIn = nullptr) {
        return std::make_shared<AppDelegate>(AppDelegate::Dependencies{
            .mainExecutor = main,
            .appState = state,
            .statusItemController = tray,
            .mainWindowController = window,
            .hotkey = hotkey,
            .accountSync = &refresher,
            .configureSignIn = std::move(configureSignIn),
        });
    }

    // Declared before the fakes because they hold references to it: members are built in this
    // order and destroyed in reverse. The same holds for the backend and console, which precede
    // the hotkey.
    Journal journal;
    FakeStatusItem tray{journal};
    FakeMainWindow window{journal};
    FakeRefresher refresher{journal};
    ScriptedHotkeyBackend backend;
    std::ostringstream console;
    GlobalHotkey hotkey{backend, console};
};

// Sign-in is configured before anything else, and the refresh is asked for last, once the window
// is up.
TEST_F(AppDelegateTest, LaunchConfiguresSignInThenTrayHotkeyWindowAndTheLaunchRefresh) {
    createState();
    const auto delegate = makeDelegate([this] { journal.lines.push_back("sign-in configured"); });
    delegate->finishLaunching();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"sign-in configured", "tray installed", "window created",
                                                       "window shown", "refresh mac_app_launch"}));
    // The hotkey calls land in the backend's own list, so this shows that the hotkey was installed
    // and then registered, but not where that fell among the journal lines.
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"install", "register 1 49 2048"}));
}

TEST_F(AppDelegateTest, ARefusedHotkeyDoesNotStopTheLaunch) {
    createState();
    // A non-zero status makes registration fail. The launch reports it on the console and carries
    // on to the window and the refresh.
    backend.registerStatus = 10;
    makeDelegate()->finishLaunching();
    EXPECT_EQ(console.str(), "[GlobalHotkey] Failed to register hotkey 1: 10\n");
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(journal.lines.back(), "refresh mac_app_launch");
}

TEST_F(AppDelegateTest, EachHotkeyPressIsItsOwnQueuedMainThreadJob) {
    createReadyState();
    makeDelegate()->finishLaunching();
    // Two presses arrive before the main thread gets to either: neither is lost.
    backend.send(1, HotkeyBackend::EventKind::pressed);
    backend.send(1, HotkeyBackend::EventKind::released);
    backend.send(1, HotkeyBackend::EventKind::pressed);
    // Sending an event changes nothing by itself; the work waits for the main thread.
    EXPECT_FALSE(state->isRecording.get());
    main.runPending();
    // The first press starts and the second stops. Merged into one job, they would have left a
    // recording running. The release between them adds no call.
    EXPECT_EQ(pipeline->calls, (std::vector<std::string>{"format:text", "start:hotkey-toggle", "stop"}));
}

TEST_F(AppDelegateTest, HotkeyEventsAfterTheStateHasGoneDoNothing) {
    createState();
    makeDelegate()->finishLaunching();
    // Gives up the test's own pointer before the press is sent, so the queued job has to cope with
    // a missing state.
    state.reset();
    backend.send(1, HotkeyBackend::EventKind::pressed);
    EXPECT_NO_THROW(main.runPending());
}

TEST_F(AppDelegateTest, TheTrayTogglesTheWindowAndReopenShowsOnlyAHiddenOne) {
    createState();
    const auto delegate = makeDelegate();
    delegate->finishLaunching();
    // Removes the launch lines, so the comparison at the end covers the toggles and reopens alone.
    journal.lines.clear();
    tray.toggle();
    EXPECT_FALSE(window.visible);
    EXPECT_TRUE(delegate->handleReopen());
    EXPECT_TRUE(window.visible);
    // The window is already visible, so this reopen adds no line to the journal, yet it still
    // returns true.
    EXPECT_TRUE(delegate->handleReopen());
    tray.toggle();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"window hidden", "window shown", "window hidden"}));
}

TEST_F(AppDelegateTest, WithoutAStateNoWindowIsMadeButTheRefreshIsStillAsked) {
    createState();
    window.stateAlive = false;
    makeDelegate()->finishLaunching();
    EXPECT_FALSE(window.created);
    // "window shown" is missing too: with no window to show, show() is not called at all.
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"tray installed", "refresh mac_app_launch"}));
}

}  // namespace
}  // namespace parlendo
