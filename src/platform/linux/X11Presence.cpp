/*
 * Forwards to X11Display::open, so callers need only the forward-declared type.
 */
#include "platform/linux/X11Presence.h"

#include "platform/linux/X11Display.h"

namespace parlendo {

std::shared_ptr<X11Display> connectToX11(const std::string& name) { return X11Display::open(name); }

}  // namespace parlendo
