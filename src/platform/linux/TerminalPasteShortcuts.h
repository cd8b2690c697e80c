#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/linux/X11ClientWindow.h"

namespace parlendo {

// How a window of this WM_CLASS takes a paste. Terminal emulators keep Ctrl+V for the program
// running in them (it would insert a control character), and most paste the clipboard with
// Ctrl+Shift+V. xterm and rxvt have no such key by default: their Shift+Insert pastes the primary
// selection (or the clipboard when set up so); in rxvt-unicode Ctrl+Shift even starts its own
// character input. Every other window takes Ctrl+V.
PasteShortcut pasteShortcutFor(const WmClass& names);

}  // namespace parlendo
