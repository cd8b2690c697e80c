#pragma once

#include <memory>

#include "platform/AccessibilityTrust.h"
#include "platform/linux/X11Display.h"

namespace parlendo {

// X11 has no permission to grant: a paste can be synthesised when the server has the XTEST
// extension and the keyboard map has the keys of the shortcut.
class X11AccessibilityTrust final : public AccessibilityTrust {
  public:
    // display may be null (no X server): never trusted then.
    explicit X11AccessibilityTrust(std::shared_ptr<X11Display> display) : display_(std::move(display)) {}

    bool isTrusted() override;
    // There is no system prompt to show; says on the console why pasting is off.
    void requestTrust() override;

  private:
    std::shared_ptr<X11Display> display_;
};

}  // namespace parlendo
