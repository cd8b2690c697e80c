#pragma once

#include "platform/UrlOpener.h"

namespace parlendo {

// Opens URLs with the desktop's xdg-open, which hands https to the user's browser.
class XdgUrlOpener final : public UrlOpener {
  public:
    // Throws Error when xdg-open cannot be started or reports that it failed.
    void open(const std::string& url) override;
};

}  // namespace parlendo
