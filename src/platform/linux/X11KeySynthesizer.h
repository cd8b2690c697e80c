#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>

#include "platform/KeySynthesizer.h"
#include "platform/linux/X11Display.h"

namespace parlendo {

// The key codes of the paste shortcut on the current keyboard map.
struct PasteKeys {
    KeyCode control;
    KeyCode v;
};

// Nothing when the map has no Control key, or neither a V key nor the key where V sits on a
// standard keyboard (code 55) exists.
std::optional<PasteKeys> pasteKeys(Display* display);

// Ctrl+V through the XTEST extension, into the window that has the keyboard focus.
class X11KeySynthesizer final : public KeySynthesizer {
  public:
    // display may be null (no X server): then nothing can be posted.
    explicit X11KeySynthesizer(std::shared_ptr<X11Display> display) : display_(std::move(display)) {}

    bool postPaste() override;

  private:
    std::shared_ptr<X11Display> display_;
};

}  // namespace parlendo
