#pragma once

#include "platform/AccessibilityTrust.h"

namespace parlendo {

// A settable trust flag that counts the prompts asked for.
class FakeAccessibilityTrust final : public AccessibilityTrust {
  public:
    explicit FakeAccessibilityTrust(bool trusted = true) : trusted_(trusted) {}

    bool isTrusted() override { return trusted_; }
    void requestTrust() override { ++requests_; }

    void setTrusted(bool trusted) { trusted_ = trusted; }
    int requests() const { return requests_; }

  private:
    bool trusted_;
    int requests_ = 0;
};

}  // namespace parlendo
