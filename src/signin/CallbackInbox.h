#pragma once

#include <string_view>

namespace parlendo {

// Where the shell hands a "parlendo://callback?..." URL that reached the program (a second start
// given the URL, or the desktop's URL handler). Callable from any thread.
class CallbackInbox {
  public:
    virtual ~CallbackInbox() = default;
    // True when a waiting browser sign-in took the URL; false when nothing was waiting for it.
    virtual bool deliver(std::string_view url) = 0;
};

}  // namespace parlendo
