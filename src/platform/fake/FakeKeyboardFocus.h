#pragma once

#include "platform/KeyboardFocus.h"

namespace parlendo {

// The keyboard's holder as the test sets it; another program has it until then.
class FakeKeyboardFocus final : public KeyboardFocus {
  public:
    Holder holder() override { return holder_; }
    void setHolder(Holder holder) { holder_ = holder; }

  private:
    Holder holder_ = Holder::elsewhere;
};

}  // namespace parlendo
