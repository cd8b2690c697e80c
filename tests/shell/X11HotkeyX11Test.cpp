/*
 * Checks the global hotkey from key event to callback on an X server. Keys are faked on one
 * connection, while the backend grabs and reads them on another, so the server treats the two as
 * separate clients. The press and release callbacks append to events_, but only when a test lets
 * the backend dispatch, through waitForEvents(), drain() or a loop of its own.
 */
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/X11Display.h"
#include "platform/linux/X11HotkeyBackend.h"
#include "shell/GlobalHotkey.h"

namespace parlendo {
namespace {

// Alt+Space as the user types it, through XTest on a connection of the test's own.
class X11HotkeyTest : public ::testing::Test {
  protected:
    // Runs after a failed assertion too, and before the members are destroyed, so keyboard_ is
    // still open.
    ~X11HotkeyTest() override {
        // Nothing may stay held for later tests on this server.
        for (const KeySym key : {XK_space, XK_Alt_L}) key_(key, false);
        XSync(keyboard_->get(), False);
    }

    void registerAltSpace() {
        hotkey_.registerHotkey(1, GlobalHotkey::kSpaceKeyCode, GlobalHotkey::kOptionKeyMask,
                               [this] { events_.push_back("press"); }, [this] { events_.push_back("release"); });
    }
    // XTest takes key codes, so the symbol is looked up in the server's current mapping. The event
    // may stay in Xlib's buffer until a flush or XSync().
    void key_(KeySym key, bool down) {
        XTestFakeKeyEvent(keyboard_->get(), XKeysymToKeycode(keyboard_->get(), key), down ? True : False, CurrentTime);
    }
    // Alt goes down first, because the grab matches the modifiers held at the moment Space is
    // pressed.
    void typeAltSpace() {
        key_(XK_Alt_L, true);
        key_(XK_space, true);
        key_(XK_space, false);
        key_(XK_Alt_L, false);
        XSync(keyboard_->get(), False);
    }
    // Reads the hotkey connection as the main loop would, until count events came. The limit only
    // guards against a hung test.
    bool waitForEvents(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (events_.size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd descriptor{backend_.fd(), POLLIN, 0};
            // The 100 ms limit brings the loop back to its deadline when nothing arrives.
            // Dispatching follows even a timeout, since Xlib may hold events it has already read,
            // which poll() cannot see.
            poll(&descriptor, 1, 100);
            backend_.dispatchPending();
        }
        return true;
    }
    // Everything the server has sent so far, read without waiting for more.
    void drain() {
        // Once the server has handled the faked keys, three rounds of at most 50 ms each give
        // their events time to arrive.
        XSync(keyboard_->get(), False);
        for (int round = 0; round < 3; ++round) {
            pollfd descriptor{backend_.fd(), POLLIN, 0};
            poll(&descriptor, 1, 50);
            backend_.dispatchPending();
        }
    }

    std::unique_ptr<X11Display> keyboard_ = X11Display::open();
    X11HotkeyBackend backend_{X11Display::open()};
    std::ostringstream console_;
    // Declared after the backend and the console it is built from, so it is destroyed before them.
    GlobalHotkey hotkey_{backend_, console_};
    std::vector<std::string> events_;
};

TEST_F(X11HotkeyTest, AltSpaceIsAPressAndARelease) {
    registerAltSpace();
    ASSERT_EQ(console_.str(), "");
    typeAltSpace();
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events_, (std::vector<std::string>{"press", "release"}));
}

TEST_F(X11HotkeyTest, AHeldKeyIsOnePressAndOneRelease) {
    registerAltSpace();
    // The server repeats a held key quickly here, so the repeats come while the test waits.
    Display* display = keyboard_->get();
    XAutoRepeatOn(display);
    // The first repeat comes 10 ms after the press and the next ones every 10 ms.
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 10, 10);
    key_(XK_Alt_L, true);
    key_(XK_space, true);
    XSync(display, False);
    ASSERT_TRUE(waitForEvents(1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Dropped repeats leave nothing in events_, so the backend's own counter is watched. The loop
    // also ends at the deadline, and the check after it tells the two apart.
    while (backend_.droppedRepeats() < 3 && std::chrono::steady_clock::now() < deadline) {
        pollfd descriptor{backend_.fd(), POLLIN, 0};
        poll(&descriptor, 1, 100);
        backend_.dispatchPending();
    }
    key_(XK_space, false);
    key_(XK_Alt_L, false);
    // The rate belongs to the server, not to this connection, so later tests would otherwise
    // inherit the fast one.
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 660, 40);
    XSync(display, False);
    EXPECT_GE(backend_.droppedRepeats(), 3u);
    ASSERT_TRUE(waitForEvents(2));
    // waitForEvents() stops at the second event; a surplus one would show only after this.
    drain();
    EXPECT_EQ(events_, (std::vector<std::string>{"press", "release"}));
}

TEST_F(X11HotkeyTest, WorksWithNumLockOnAndIgnoresSpaceAlone) {
    registerAltSpace();
    // Space without Alt must add nothing, or the final comparison would find an extra press.
    key_(XK_space, true);
    key_(XK_space, false);
    // One press and release toggles the lock. X matches a grab's modifiers exactly, so Alt+Space
    // with Num Lock on differs from plain Alt+Space. The second toggle below puts the lock back.
    key_(XK_Num_Lock, true);
    key_(XK_Num_Lock, false);
    typeAltSpace();
    ASSERT_TRUE(waitForEvents(2));
    key_(XK_Num_Lock, true);
    key_(XK_Num_Lock, false);
    drain();
    EXPECT_EQ(events_, (std::vector<std::string>{"press", "release"}));
}

TEST_F(X11HotkeyTest, ACombinationAnotherClientHoldsIsReportedOnTheConsole) {
    Display* other = keyboard_->get();
    const KeyCode space = XKeysymToKeycode(other, XK_space);
    XGrabKey(other, space, Mod1Mask, keyboard_->root(), False, GrabModeAsync, GrabModeAsync);
    // Requests on two connections have no order between them, so this grab must be in place before
    // the backend asks for the same one.
    XSync(other, False);
    registerAltSpace();
    XUngrabKey(other, space, Mod1Mask, keyboard_->root());
    XSync(other, False);
    EXPECT_EQ(console_.str(), "[GlobalHotkey] Failed to register hotkey 1: 10\n");
    EXPECT_FALSE(hotkey_.isRegistered(1));
}

TEST_F(X11HotkeyTest, TeardownReleasesTheGrab) {
    registerAltSpace();
    hotkey_.unregisterAll();
    Display* other = keyboard_->get();
    // Without the trap, a refused grab would reach Xlib's default error handler, which ends the
    // process.
    X11ErrorTrap trap(other);
    // Serves as a probe: the server refuses a combination another client still holds, so success
    // means the backend has let go.
    XGrabKey(other, XKeysymToKeycode(other, XK_space), Mod1Mask, keyboard_->root(), False, GrabModeAsync,
             GrabModeAsync);
    EXPECT_FALSE(trap.failed());
    XUngrabKey(other, XKeysymToKeycode(other, XK_space), Mod1Mask, keyboard_->root());
}

}  // namespace
}  // namespace parlendo
