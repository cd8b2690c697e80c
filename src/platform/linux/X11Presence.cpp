#include "platform/linux/X11Presence.h"

#include "platform/linux/X11Display.h"

namespace parlendo {

bool x11ServerAnswers(const std::string& name) { return X11Display::open(name) != nullptr; }

}  // namespace parlendo
