#pragma once

#include <string>

namespace parlendo {

// Whether an X server answers on name, or on $DISPLAY when name is empty. Qt aborts the process
// when none does, so the program asks first. Free of Xlib's macros, for files that include Qt.
bool x11ServerAnswers(const std::string& name = {});

}  // namespace parlendo
