#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/X11AppIdentifier.h"
#include "platform/linux/X11Display.h"

namespace parlendo {

// Remembers the window outside this process that last had the keyboard focus, so that a paste
// started from this program's window can go back there. It follows focus changes on every
// top-level window, on a thread of its own with a connection of its own: that works with a window
// manager (whose frames are the top-level windows) and without one (where programs set the focus
// themselves). No polling: the thread sleeps until the X server reports a change.
class X11FocusHistory {
  public:
    X11FocusHistory(const std::string& displayName, std::shared_ptr<const X11AppIdentifier> identifier);
    ~X11FocusHistory();
    X11FocusHistory(const X11FocusHistory&) = delete;
    X11FocusHistory& operator=(const X11FocusHistory&) = delete;

    // The focus window itself (which may lie inside the application's top-level window).
    std::optional<Window> lastExternalWindow() const;

  private:
    void run(std::unique_ptr<X11Display> display);
    void watchTopLevel(X11Display& display, Window window);
    // Records the window with the focus, or the application window of focusedTopLevel (which was
    // told it got the focus) when the focus has left that by now.
    void noteFocus(X11Display& display, std::optional<Window> focusedTopLevel);

    const std::shared_ptr<const X11AppIdentifier> identifier_;
    mutable std::mutex mutex_;
    std::optional<Window> last_;
    int wakeFd_;
    std::thread thread_;
};

}  // namespace parlendo
