#pragma once

#include <cstdint>

namespace parlendo {

// Which of this program's own windows hold the keyboard, if any. Main thread only.
class KeyboardFocus {
  public:
    enum class Holder : std::uint8_t {
        elsewhere,     // another program, or nobody
        ownTextField,  // an editable text field of this program
        ownWindow,     // a window of this program, but no editable field in it
    };

    virtual ~KeyboardFocus() = default;

    virtual Holder holder() = 0;
};

}  // namespace parlendo
