#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/KeySynthesizer.h"
#include "platform/linux/X11Display.h"

namespace parlendo {

// The key codes of a paste shortcut on the current keyboard map, modifiers first.
using KeyChord = std::vector<KeyCode>;

// Nothing when the map lacks one of the keys: Control, Shift, V (or the key where V sits on a
// standard keyboard, code 55, for maps without Latin letters) or Insert.
std::optional<KeyChord> pasteChord(Display* display, PasteShortcut::Keys keys);

// Paste shortcuts through the XTEST extension, into the window that has the keyboard focus; the
// shortcut follows the WM_CLASS of that window.
class X11KeySynthesizer final : public KeySynthesizer {
  public:
    // display may be null (no X server): then nothing can be posted.
    explicit X11KeySynthesizer(std::shared_ptr<X11Display> display) : display_(std::move(display)) {}

    PasteShortcut pasteShortcutForFocus() override;
    bool postPaste(PasteShortcut::Keys keys) override;

  private:
    std::shared_ptr<X11Display> display_;
};

}  // namespace parlendo
