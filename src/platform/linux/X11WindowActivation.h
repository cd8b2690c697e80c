#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>

namespace parlendo {

// Gives the keyboard to a window of another program and waits, up to limit, until it holds it:
// keys sent before then go to whichever window still has it. With a window manager the manager is
// asked, as a pager asks, with the server's time (a request without one may be held back as
// focus stealing), and it raises the window too; without one the window is raised and given the
// focus directly. Waits for the server's focus events on a connection of its own, never longer
// than limit. False when the window is gone or the keyboard did not arrive in time.
bool activateWindow(const std::string& displayName, Window window, std::chrono::milliseconds limit);

}  // namespace parlendo
