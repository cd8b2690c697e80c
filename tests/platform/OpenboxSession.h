#pragma once

// Openbox in its default configuration on the test session's display, for as long as the object
// lives: the window manager most desktops resemble in what a program meets (Alt+Space taken for
// the window menu, minimising, focus and stacking).

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>

#include "platform/linux/X11Display.h"

extern char** environ;

namespace parlendo::x11test {

class OpenboxSession {
  public:
    OpenboxSession() {
        Display* display = display_->get();
        const Atom check = display_->atom("_NET_SUPPORTING_WM_CHECK");
        XSelectInput(display, display_->root(), PropertyChangeMask);
        XSync(display, False);
        // No configuration file of the user's: the session's XDG folders are empty, so openbox reads
        // the one it ships (/etc/xdg/openbox/rc.xml).
        char program[] = "openbox";
        char noSessionManager[] = "--sm-disable";
        char* argv[] = {program, noSessionManager, nullptr};
        if (posix_spawnp(&pid_, program, nullptr, nullptr, argv, environ) != 0) {
            pid_ = 0;
            return;
        }
        // It names its check window on the root window early in its start.
        running_ = waitForEvent([&](const XEvent& event) {
            return event.type == PropertyNotify && event.xproperty.atom == check &&
                   event.xproperty.state == PropertyNewValue;
        });
        if (!running_) return;
        checkWindow_ = display_->windowProperty(display_->root(), "_NET_SUPPORTING_WM_CHECK").value_or(0);
        XSelectInput(display, checkWindow_, StructureNotifyMask);
        // It frames a new window only from its main loop, after its key bindings are grabbed.
        const Window probe = XCreateSimpleWindow(display, display_->root(), 0, 0, 10, 10, 0, 0, 0);
        XSelectInput(display, probe, StructureNotifyMask);
        XMapWindow(display, probe);
        running_ = waitForEvent([&](const XEvent& event) {
            return event.type == ReparentNotify && event.xreparent.window == probe;
        });
        XDestroyWindow(display, probe);
        XSync(display, False);
    }
    ~OpenboxSession() {
        if (pid_ == 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Its windows go back to the root window as the server closes its connection, which also
        // destroys the check window.
        if (checkWindow_ != 0) {
            waitForEvent([&](const XEvent& event) {
                return event.type == DestroyNotify && event.xdestroywindow.window == checkWindow_;
            });
        }
    }
    OpenboxSession(const OpenboxSession&) = delete;
    OpenboxSession& operator=(const OpenboxSession&) = delete;

    // Whether it came up and manages the screen.
    bool running() const { return running_; }

  private:
    // Reads events until one matches; the limit only guards against a window manager that never
    // comes or never goes.
    template <typename Predicate>
    bool waitForEvent(Predicate matches) {
        Display* display = display_->get();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (matches(event)) return true;
            }
            pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
            poll(&descriptor, 1, 100);
        }
        return false;
    }

    std::unique_ptr<X11Display> display_ = X11Display::open();
    pid_t pid_ = 0;
    Window checkWindow_ = 0;
    bool running_ = false;
};

}  // namespace parlendo::x11test
