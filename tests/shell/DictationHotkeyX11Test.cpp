/*
 * Launches the delegate with the X11 hotkey backend on a running X server and checks which key
 * combination it gets, what the console and hint say, and that typing the combination starts a
 * dictation. Keys are typed over one connection and the hotkey listens on another. No main loop
 * runs here, so waitUntilRecording reads the hotkey connection and runs the posted jobs itself.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <sstream>

#include "app/MacAppStateFixture.h"
#include "platform/OpenboxSession.h"
#include "platform/linux/X11Display.h"
#include "platform/linux/X11HotkeyBackend.h"
#include "shell/AppDelegate.h"
#include "shell/GlobalHotkey.h"
#include "shell/MainWindowController.h"
#include "shell/StatusItemController.h"

namespace parlendo {
namespace {

class NoTray final : public StatusItemController {
  public:
    void install(const std::shared_ptr<MacAppState>&) override {}
    void setOnToggleMainWindow(std::function<void()>) override {}
};

class NoWindow final : public MainWindowController {
  public:
    bool hasWindow() const override { return false; }
    bool isWindowVisible() const override { return false; }
    void createWindow() override {}
    void show() override {}
    void hide() override {}
};

// The launch's hotkey against the real X server, with the keys typed through XTest.
class DictationHotkeyX11Test : public MacAppStateTest {
  protected:
    // Key state belongs to the server, so a key left down would outlast the test and alter the
    // next chord. The members are still alive in this body, and the sync gets the releases handled
    // before the connection closes.
    ~DictationHotkeyX11Test() override {
        for (const KeySym held : {XK_space, XK_Alt_L, XK_Control_L}) key(held, false);
        XSync(keyboard_->get(), False);
    }

    // Called by each test rather than from a constructor, because a competing grab has to be in
    // place before the launch asks for the hotkey.
    void launch() {
        createReadyState();
        delegate_ = std::make_shared<AppDelegate>(AppDelegate::Dependencies{
            .mainExecutor = main,
            .appState = state,
            .statusItemController = tray_,
            .mainWindowController = window_,
            .hotkey = hotkey_,
            .console = console_,
            .accountSync = nullptr,
            .configureSignIn = nullptr,
        });
        delegate_->finishLaunching();
    }
    void key(KeySym keySym, bool down) {
        XTestFakeKeyEvent(keyboard_->get(), XKeysymToKeycode(keyboard_->get(), keySym), down ? True : False,
                          CurrentTime);
    }
    // Presses in the given order and releases in reverse, so the modifiers are down for as long as
    // Space is. The sync returns once the server has handled the events.
    void type(std::initializer_list<KeySym> chord) {
        for (const KeySym k : chord) key(k, true);
        for (auto k = std::rbegin(chord); k != std::rend(chord); ++k) key(*k, false);
        XSync(keyboard_->get(), False);
    }
    // Reads the hotkey connection as the main loop would and runs what it posted, until the
    // state records; the limit only guards against a hung test.
    bool waitUntilRecording() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!state->isRecording.get()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd descriptor{backend_.fd(), POLLIN, 0};
            // Waits at most 100 ms, so the deadline is checked again even when no event comes.
            poll(&descriptor, 1, 100);
            backend_.dispatchPending();
            main.runPending();
        }
        return true;
    }

    // Separate from the backend's connection on purpose: X refuses a key grab when another client
    // holds it, not when the same client asks again.
    std::unique_ptr<X11Display> keyboard_ = X11Display::open();
    X11HotkeyBackend backend_{X11Display::open()};
    std::ostringstream console_;
    GlobalHotkey hotkey_{backend_, console_};
    NoTray tray_;
    NoWindow window_;
    std::shared_ptr<AppDelegate> delegate_;
};

TEST_F(DictationHotkeyX11Test, UnderOpenboxCtrlAltSpaceIsTakenNamedAndStartsADictation) {
    x11test::OpenboxSession openbox;
    // Without a running Openbox, Alt + Space would be free and the fallback would not be reached.
    ASSERT_TRUE(openbox.running());
    launch();
    EXPECT_EQ(console_.str(),
              "[GlobalHotkey] Failed to register hotkey 1: 10\n"
              "[GlobalHotkey] Dictation uses Ctrl + Alt + Space in place of Alt + Space\n");
    EXPECT_EQ(state->hotkey.get().hint(), "Ctrl + Alt + Space");
    type({XK_Control_L, XK_Alt_L, XK_space});
    EXPECT_TRUE(waitUntilRecording());
}

TEST_F(DictationHotkeyX11Test, WhenAnotherProgramHoldsBothTheHintSaysSo) {
    Display* other = keyboard_->get();
    const KeyCode space = XKeysymToKeycode(other, XK_space);
    // X matches the modifiers of a grab exactly, so each combination needs its own.
    for (const unsigned modifiers : {Mod1Mask, ControlMask | Mod1Mask}) {
        XGrabKey(other, space, modifiers, keyboard_->root(), False, GrabModeAsync, GrabModeAsync);
    }
    // Requests on two connections have no fixed order between them; the sync makes sure these
    // grabs stand before the backend tries its own.
    XSync(other, False);
    launch();
    // The outcome was settled during launch, so the grabs can be released before the checks, and a
    // failed check leaves none behind.
    for (const unsigned modifiers : {Mod1Mask, ControlMask | Mod1Mask})
        XUngrabKey(other, space, modifiers, keyboard_->root());
    XSync(other, False);
    EXPECT_FALSE(hotkey_.isRegistered(AppDelegate::kDictationHotkeyId));
    EXPECT_EQ(state->hotkey.get().hint(),
              "No hotkey: another program holds Alt + Space and Ctrl + Alt + Space");
    EXPECT_EQ(state->hotkey.get().trayToolTip(), "Parlendo (no hotkey)");
}

TEST_F(DictationHotkeyX11Test, WithoutAWindowManagerAltSpaceIsTaken) {
    // No window manager is started here, so the first choice is free and the console shows no
    // failure line.
    launch();
    EXPECT_EQ(console_.str(), "[GlobalHotkey] Dictation uses Alt + Space\n");
    EXPECT_EQ(state->hotkey.get().keyCap(), "Alt + Space");
    type({XK_Alt_L, XK_space});
    EXPECT_TRUE(waitUntilRecording());
}

}  // namespace
}  // namespace parlendo
