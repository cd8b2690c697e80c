#include "platform/linux/X11WindowActivation.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <cerrno>
#include <optional>

#include "platform/linux/X11ClientWindow.h"
#include "platform/linux/X11Display.h"

namespace parlendo {
namespace {

// The child of the root window that holds window: a frame under a window manager, otherwise the
// application window itself. Nothing when the window is gone.
std::optional<Window> topLevelOf(X11Display& display, Window window) {
    for (Window at = window;;) {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display.get(), at, &root, &parent, &children, &count)) return std::nullopt;
        if (children) XFree(children);
        if (parent == root || parent == None) return at;
        at = parent;
    }
}

// A window manager names a window of its own on the root window and on that window itself; the
// name outlives a manager that has gone, the window does not.
bool windowManagerRuns(X11Display& display) {
    const auto check = display.windowProperty(display.root(), "_NET_SUPPORTING_WM_CHECK");
    return check && display.windowProperty(*check, "_NET_SUPPORTING_WM_CHECK") == check;
}

// The server's time now: the time stamp of a change to a property of a window of our own.
Time serverTime(X11Display& display) {
    Display* d = display.get();
    const Window window =
        XCreateWindow(d, display.root(), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    XSelectInput(d, window, PropertyChangeMask);
    XChangeProperty(d, window, display.atom("_PARLENDO_TIME"), XA_STRING, 8, PropModeAppend, nullptr, 0);
    // The event comes before the reply that ends the round trip.
    XSync(d, False);
    XEvent event;
    const Time time =
        XCheckTypedWindowEvent(d, window, PropertyNotify, &event) ? event.xproperty.time : CurrentTime;
    XDestroyWindow(d, window);
    return time;
}

bool holdsKeyboard(X11Display& display, Window client) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display.get(), &focus, &revert);
    if (focus == None || focus == PointerRoot) return false;
    return focus == client || clientWindowOf(display, focus) == client;
}

void askWindowManager(X11Display& display, Window client, Time time) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = client;
    message.xclient.message_type = display.atom("_NET_ACTIVE_WINDOW");
    message.xclient.format = 32;
    // A pager's request: the user asked for it, so no rule against focus stealing applies.
    message.xclient.data.l[0] = 2;
    message.xclient.data.l[1] = static_cast<long>(time);
    XSendEvent(display.get(), display.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
}

// Reads the focus events of the window's top level until the client holds the keyboard.
bool waitForKeyboard(X11Display& display, Window client, std::chrono::steady_clock::time_point deadline) {
    Display* d = display.get();
    pollfd descriptor{ConnectionNumber(d), POLLIN, 0};
    for (;;) {
        if (holdsKeyboard(display, client)) return true;
        // The round trip may have read events off the connection already, where poll cannot see them.
        bool read = false;
        while (XEventsQueued(d, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            read = true;
        }
        if (read) continue;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (poll(&descriptor, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
        if (descriptor.revents & (POLLERR | POLLHUP)) return false;
    }
}

}  // namespace

bool activateWindow(const std::string& displayName, Window window, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto display = X11Display::open(displayName);
    if (!display) return false;
    Display* d = display->get();
    X11ErrorTrap trap(d);
    const auto client = clientWindowOf(*display, window);
    const auto topLevel = client ? topLevelOf(*display, *client) : std::nullopt;
    if (!topLevel) return false;
    // Focus entering the top level or anything inside it is reported to it; selected before the
    // request, so the arrival cannot be missed.
    XSelectInput(d, *topLevel, FocusChangeMask);
    if (trap.failed()) return false;
    const Time time = serverTime(*display);
    if (windowManagerRuns(*display)) {
        askWindowManager(*display, *client, time);
    } else {
        XRaiseWindow(d, *topLevel);
        XSetInputFocus(d, window, RevertToParent, time);
        // Gone meanwhile (BadWindow), or not on the screen (BadMatch): it cannot take the keyboard.
        if (trap.failed()) return false;
    }
    XFlush(d);
    return waitForKeyboard(*display, *client, deadline);
}

}  // namespace parlendo
