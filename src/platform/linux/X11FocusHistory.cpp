#include "platform/linux/X11FocusHistory.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/linux/X11ClientWindow.h"

namespace parlendo {

X11FocusHistory::X11FocusHistory(const std::string& displayName,
                                 std::shared_ptr<const X11AppIdentifier> identifier)
    : identifier_(std::move(identifier)), wakeFd_(eventfd(0, EFD_CLOEXEC)) {
    auto display = X11Display::open(displayName);
    if (!display || wakeFd_ < 0) return;
    // New top-level windows are announced to the root window; each existing one is watched now.
    XSelectInput(display->get(), display->root(), SubstructureNotifyMask);
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display->get(), display->root(), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) watchTopLevel(*display, children[i]);
        if (children) XFree(children);
    }
    noteFocus(*display, std::nullopt);
    thread_ = std::thread(&X11FocusHistory::run, this, std::move(display));
}

X11FocusHistory::~X11FocusHistory() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (wakeFd_ >= 0) close(wakeFd_);
}

std::optional<Window> X11FocusHistory::lastExternalWindow() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void X11FocusHistory::watchTopLevel(X11Display& display, Window window) {
    // Focus entering a window or anything inside it is reported to it; a window gone meanwhile
    // only makes the selection fail.
    XSelectInput(display.get(), window, FocusChangeMask);
}

void X11FocusHistory::noteFocus(X11Display& display, std::optional<Window> focusedTopLevel) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display.get(), &focus, &revert);
    std::optional<Window> client;
    if (focus != None && focus != PointerRoot && focus != display.root())
        client = clientWindowOf(display, focus);
    // The focus may have moved on (to this program) since the top-level window reported it: that
    // window's application was still the user's place.
    if (focusedTopLevel) {
        const auto reported = clientWindowOf(display, *focusedTopLevel);
        if (reported && reported != client) {
            focus = *reported;
            client = reported;
        }
    }
    // With the focus following the pointer nobody chose a window; a window manager's own windows
    // (menus, its focus holder) are nobody's place to paste into.
    if (!client || identifier_->isOwnWindow(display, *client)) return;
    std::lock_guard lock(mutex_);
    last_ = focus;
}

void X11FocusHistory::run(std::unique_ptr<X11Display> display) {
    pollfd fds[2] = {{ConnectionNumber(display->get()), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        while (XPending(display->get()) > 0) {
            XEvent event;
            XNextEvent(display->get(), &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == display->root()) {
                watchTopLevel(*display, event.xcreatewindow.window);
                // It may have taken the focus before the watch began.
                noteFocus(*display, std::nullopt);
            } else if (event.type == FocusIn && event.xfocus.detail != NotifyPointer &&
                       event.xfocus.detail != NotifyPointerRoot && event.xfocus.detail != NotifyDetailNone) {
                noteFocus(*display, event.xfocus.window);
            }
        }
        // The round trips above may have read further events off the connection, into Xlib's queue or
        // XCB's (the property lookups go through XCB), where poll() cannot see them: this asks both.
        if (XEventsQueued(display->get(), QueuedAfterReading) > 0) continue;
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        // A broken connection (the server went away) ends the watch.
        if (fds[0].revents & (POLLERR | POLLHUP)) return;
    }
}

}  // namespace parlendo
