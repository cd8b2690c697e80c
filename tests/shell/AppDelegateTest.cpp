/*
 * Drives the application delegate through launch, hotkey presses, tray toggles and reopening, with
 * fakes for the tray, the window and the account refresh. The fakes write into one journal, which
 * lets a test compare the order of calls across objects, while the scripted backend keeps its own
 * list of hotkey calls. Work the delegate posts to the main executor waits until a test calls
 * runPending, so checks before and after that call tell immediate steps from queued ones.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "ScriptedHotkeyBackend.h"
#include "account/AccountBootstrapRefresher.h"
#include "app/MacAppStateFixture.h"
#include "shell/AppDelegate.h"
#include "shell/GlobalHotkey.h"
#include "shell/MainWindowController.h"
#include "shell/StatusItemController.h"

namespace parlendo {
namespace {

// Writes every call into one shared journal, so the order across objects shows.
struct Journal {
    std::vector<std::string> lines;
};

class FakeStatusItem final : public StatusItemController {
  public:
    explicit FakeStatusItem(Journal& journal) : journal_(journal) {}
    void install(const std::shared_ptr<MacAppState>&) override { journal_.lines.push_back("tray installed"); }
    // Keeps the delegate's action so that a test can call it as a click on the tray would.
    void setOnToggleMainWindow(std::function<void()> action) override { toggle = std::move(action); }
    std::function<void()> toggle;

  private:
    Journal& journal_;
};

class FakeMainWindow final : public MainWindowController {
  public:
    explicit FakeMainWindow(Journal& journal) : journal_(journal) {}
    bool hasWindow() const override { return created; }
    bool isWindowVisible() const override { return visible; }
    void createWindow() override {
        // Models a window that cannot be built because its state is gone: nothing is journaled and
        // created stays false.
        if (!stateAlive) return;
        journal_.lines.push_back("window created");
        created = true;
    }
    void show() override {
        if (!created) createWindow();
        // Journaled even when no window could be created, so a needless show call is visible in
        // the journal; visible still follows created.
        journal_.lines.push_back("window shown");
        visible = created;
        if (onShow) onShow();
    }
    void hide() override {
        journal_.lines.push_back("window hidden");
        visible = false;
    }
    bool created = false;
    bool visible = false;
    bool stateAlive = true;
    // What the window's content does as it shows (the sign-in gate queues its first work).
    std::function<void()> onShow;

  private:
    Journal& journal_;
};

class FakeRefresher final : public AccountBootstrapRefresher {
  public:
    explicit FakeRefresher(Journal& journal) : journal_(journal) {}
    void refreshBootstrapIfSignedIn(std::string reason) override { journal_.lines.push_back("refresh " + reason); }
    void refreshBootstrapNow(std::string, Completion) override {}

  private:
    Journal& journal_;
};

class AppDelegateTest : public MacAppStateTest {
  protected:
    // Some tests drop the returned pointer right after finishLaunching and still send hotkey
    // events, so the hotkey has to go on working without a reference held by the test.
    std::shared_ptr<AppDelegate> makeDelegate(std::function<void()> configureSignIn = nullptr) {
        return std::make_shared<AppDelegate>(AppDelegate::Dependencies{
            .mainExecutor = main,
            .appState = state,
            .statusItemController = tray,
            .mainWindowController = window,
            .hotkey = hotkey,
            .console = console,
            .accountSync = &refresher,
            .configureSignIn = std::move(configureSignIn),
        });
    }

    // Declared before the fakes, which keep a reference to it; likewise backend and console come
    // before the hotkey built on them.
    Journal journal;
    FakeStatusItem tray{journal};
    FakeMainWindow window{journal};
    FakeRefresher refresher{journal};
    ScriptedHotkeyBackend backend;
    std::ostringstream console;
    GlobalHotkey hotkey{backend, console};
};

TEST_F(AppDelegateTest, LaunchConfiguresSignInThenTrayHotkeyWindowAndTheLaunchRefresh) {
    createState();
    const auto delegate = makeDelegate([this] { journal.lines.push_back("sign-in configured"); });
    // Posts a job from inside show. The refresh must land behind it in the queue, which holds if
    // the delegate posts the refresh after showing the window.
    window.onShow = [this] { main.post([this] { journal.lines.push_back("gate appeared"); }); };
    delegate->finishLaunching();
    // The window is shown without waiting for the refresh, which follows what its show queued.
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"sign-in configured", "tray installed",
                                                       "window created", "window shown"}));
    main.runPending();
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"sign-in configured", "tray installed", "window created",
                                        "window shown", "gate appeared", "refresh mac_app_launch"}));
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"install", "register 1 49 2048"}));
}

TEST_F(AppDelegateTest, ARefusedHotkeyDoesNotStopTheLaunch) {
    createState();
    // Refuses whichever combination is asked for, hence two failure lines. Status 2 differs from
    // kHeldStatus, so the closing line does not blame another program.
    backend.registerStatus = 2;
    const auto delegate = makeDelegate();
    delegate->finishLaunching();
    main.runPending();
    EXPECT_EQ(console.str(),
              "[GlobalHotkey] Failed to register hotkey 1: 2\n"
              "[GlobalHotkey] Failed to register hotkey 1: 2\n"
              "[GlobalHotkey] No hotkey could be set up\n");
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(journal.lines.back(), "refresh mac_app_launch");
}

TEST_F(AppDelegateTest, WhenAnotherProgramHoldsAltSpaceCtrlAltSpaceIsTakenAndNamed) {
    constexpr std::uint32_t alt = GlobalHotkey::kOptionKeyMask;
    constexpr std::uint32_t ctrlAlt = GlobalHotkey::kControlKeyMask | GlobalHotkey::kOptionKeyMask;
    constexpr int held = ScriptedHotkeyBackend::kHeldStatus;
    struct Case {
        // Maps a modifier mask to the status the backend answers with; an empty map refuses
        // nothing. In the calls, 2048 is Alt alone and 6144 is 2048 + 4096, Ctrl and Alt together.
        std::map<std::uint32_t, int> refused;
        std::vector<std::string> calls;
        std::string console;
        std::string hint, keyCap, toolTip;
    };
    const Case cases[] = {
        {{},
         {"install", "register 1 49 2048"},
         "[GlobalHotkey] Dictation uses Alt + Space\n",
         "Alt + Space", "Alt + Space", "Parlendo (Alt + Space)"},
        {{{alt, held}},
         {"install", "register 1 49 2048", "register 1 49 6144"},
         "[GlobalHotkey] Failed to register hotkey 1: 10\n"
         "[GlobalHotkey] Dictation uses Ctrl + Alt + Space in place of Alt + Space\n",
         "Ctrl + Alt + Space", "Ctrl + Alt + Space", "Parlendo (Ctrl + Alt + Space)"},
        {{{alt, held}, {ctrlAlt, held}},
         {"install", "register 1 49 2048", "register 1 49 6144"},
         "[GlobalHotkey] Failed to register hotkey 1: 10\n"
         "[GlobalHotkey] Failed to register hotkey 1: 10\n"
         "[GlobalHotkey] No hotkey: another program holds Alt + Space and Ctrl + Alt + Space\n",
         "No hotkey: another program holds Alt + Space and Ctrl + Alt + Space", "None", "Parlendo (no hotkey)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        createReadyState();
        // Backend, console and hotkey outlive a single case, so what the previous one recorded is
        // cleared, and a new state makes recording start from false.
        backend.calls.clear();
        backend.statusByModifiers = c.refused;
        console.str("");
        const auto delegate = makeDelegate();
        delegate->finishLaunching();
        EXPECT_EQ(backend.calls, c.calls);
        EXPECT_EQ(console.str(), c.console);
        const HotkeyStatus& status = state->hotkey.get();
        EXPECT_EQ(status.hint(), c.hint);
        EXPECT_EQ(status.keyCap(), c.keyCap);
        EXPECT_EQ(status.trayToolTip(), c.toolTip);
        // Whichever combination was taken starts the dictation.
        if (status.keys) {
            // Skipped in the last case, where both combinations are refused and keys is empty.
            backend.send(1, HotkeyBackend::EventKind::pressed);
            main.runPending();
            EXPECT_TRUE(state->isRecording.get());
        }
        // Frees the hotkey id, which the next case registers again on the same object.
        hotkey.unregisterAll();
    }
}

// The event handler is shared by both combinations, so when installing it fails, other modifiers
// could not help. The call list has to end at install, with no register call after it.
TEST_F(AppDelegateTest, WithoutAHandlerNoSecondCombinationIsTried) {
    createState();
    backend.installStatus = -1;
    makeDelegate()->finishLaunching();
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"install"}));
    EXPECT_EQ(console.str(),
              "[GlobalHotkey] Failed to install event handler: -1\n"
              "[GlobalHotkey] No hotkey could be set up\n");
    EXPECT_EQ(state->hotkey.get().hint(), "No hotkey could be set up");
}

TEST_F(AppDelegateTest, EachHotkeyPressIsItsOwnQueuedMainThreadJob) {
    createReadyState();
    makeDelegate()->finishLaunching();
    // Two presses arrive before the main thread gets to either: neither is lost.
    backend.send(1, HotkeyBackend::EventKind::pressed);
    backend.send(1, HotkeyBackend::EventKind::released);
    backend.send(1, HotkeyBackend::EventKind::pressed);
    EXPECT_FALSE(state->isRecording.get());
    main.runPending();
    // The first press starts a dictation and the second stops it; the release between them adds
    // nothing. Were the presses merged into one pending flag, the stop would be absent.
    EXPECT_EQ(pipeline->calls, (std::vector<std::string>{"format:text", "start:hotkey-toggle", "stop"}));
}

TEST_F(AppDelegateTest, HotkeyEventsAfterTheStateHasGoneDoNothing) {
    createState();
    makeDelegate()->finishLaunching();
    // Drops the test's reference before the press arrives, so the event and its queued job have to
    // cope with a state that no longer exists.
    state.reset();
    backend.send(1, HotkeyBackend::EventKind::pressed);
    EXPECT_NO_THROW(main.runPending());
}

TEST_F(AppDelegateTest, TheTrayTogglesTheWindowAndReopenShowsOnlyAHiddenOne) {
    createState();
    const auto delegate = makeDelegate();
    delegate->finishLaunching();
    journal.lines.clear();
    // Launch left the window visible, so this first toggle hides it.
    tray.toggle();
    EXPECT_FALSE(window.visible);
    EXPECT_TRUE(delegate->handleReopen());
    EXPECT_TRUE(window.visible);
    // The window is already visible here: the call still returns true but adds no second "window
    // shown" to the journal.
    EXPECT_TRUE(delegate->handleReopen());
    tray.toggle();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"window hidden", "window shown", "window hidden"}));
}

TEST_F(AppDelegateTest, WithoutAStateNoWindowIsMadeButTheRefreshIsStillAsked) {
    createState();
    window.stateAlive = false;
    const auto delegate = makeDelegate();
    delegate->finishLaunching();
    main.runPending();
    EXPECT_FALSE(window.created);
    // No "window shown" either, although the fake would journal one without a window: the delegate
    // has to check that creation worked before showing. The refresh does not depend on it.
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"tray installed", "refresh mac_app_launch"}));
}

}  // namespace
}  // namespace parlendo
