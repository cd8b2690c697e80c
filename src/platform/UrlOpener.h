#pragma once

#include <string>

namespace parlendo {

// Hands a URL to the desktop (the browser for https). Throws an Error whose description says why
// when the desktop cannot take it.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    virtual void open(const std::string& url) = 0;
};

}  // namespace parlendo
