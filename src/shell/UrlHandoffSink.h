#pragma once

#include <string>

namespace parlendo {

// Receives a "parlendo://..." address that a start of the program was given (the browser's
// return from sign-in). Main thread only.
class UrlHandoffSink {
  public:
    virtual ~UrlHandoffSink() = default;
    virtual void receiveUrl(const std::string& url) = 0;
};

}  // namespace parlendo
