/*
 * Pasting counts as possible when a display exists, has XTEST and pasteChord finds the chord for
 * Ctrl+V; otherwise requestTrust can only print the reason.
 */
#include "platform/linux/X11AccessibilityTrust.h"

#include <cstdio>

#include "platform/linux/X11KeySynthesizer.h"

namespace parlendo {

bool X11AccessibilityTrust::isTrusted() {
    // The null test comes first because the display is dereferenced right after it.
    if (!display_ || !display_->hasXTest()) return false;
    return pasteChord(display_->get(), PasteShortcut::Keys::controlV).has_value();
}

void X11AccessibilityTrust::requestTrust() {
    if (!display_) {
        std::fputs("[Accessibility] No X display: dictated text is left on the clipboard.\n", stderr);
    } else {
        std::fputs(
            "[Accessibility] The X server lacks the XTEST extension or the Ctrl and V keys: "
            "dictated text is left on the clipboard.\n",
            stderr);
    }
}

}  // namespace parlendo
