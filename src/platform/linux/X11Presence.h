#pragma once

#include <memory>
#include <string>

namespace parlendo {

class X11Display;

// A connection to the X server on name, or on $DISPLAY when name is empty; null when none answers.
// Qt aborts the process when no server answers, so the program asks first, and keeps the
// connection for its own requests. Free of Xlib's macros, for files that include Qt.
std::shared_ptr<X11Display> connectToX11(const std::string& name = {});

}  // namespace parlendo
