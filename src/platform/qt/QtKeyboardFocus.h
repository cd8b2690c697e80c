#pragma once

#include <memory>

#include "platform/KeyboardFocus.h"

namespace parlendo {

class X11FocusedClient;

// The keyboard's holder as the X server sees it (which client's window has the focus) and, inside
// this program, as Qt sees it (whether the object with the focus takes typed text). Without X11,
// Qt's focus window stands in for the server's answer. QGuiApplication must exist.
class QtKeyboardFocus final : public KeyboardFocus {
  public:
    QtKeyboardFocus();
    ~QtKeyboardFocus() override;
    QtKeyboardFocus(const QtKeyboardFocus&) = delete;
    QtKeyboardFocus& operator=(const QtKeyboardFocus&) = delete;

    Holder holder() override;

  private:
    std::unique_ptr<X11FocusedClient> server_;
};

}  // namespace parlendo
