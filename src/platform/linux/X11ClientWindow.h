#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/X11Display.h"

namespace parlendo {

// The two names of WM_CLASS: the instance (often the program's name) and the class.
struct WmClass {
    std::string instance;
    std::string className;
};

// Nothing when the window has no WM_CLASS or it is gone.
std::optional<WmClass> wmClass(X11Display& display, Window window);
// The names in a WM_CLASS value: two NUL-terminated strings. Nothing when both are empty.
std::optional<WmClass> wmClassOf(const std::vector<unsigned char>& value);

// The application window (the one with WM_CLASS) that window belongs to: itself or an ancestor,
// or, for a window manager's frame, the window inside it. Nothing when there is none.
std::optional<Window> clientWindowOf(X11Display& display, Window window);

// The window that keys go to now: the focus window, or with the focus following the pointer
// (no window manager set one) the top-level window under the pointer. Nothing when there is none.
std::optional<Window> keyboardWindow(X11Display& display);

}  // namespace parlendo
