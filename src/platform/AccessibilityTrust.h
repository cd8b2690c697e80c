#pragma once

namespace parlendo {

// Whether this process may drive other applications with synthesised keys. Main thread only.
class AccessibilityTrust {
  public:
    virtual ~AccessibilityTrust() = default;

    // True only when everything a synthesised paste needs is available right now.
    virtual bool isTrusted() = 0;
    // Asks the user to grant the permission, with the system's own prompt where there is one.
    // Returns at once; the answer shows in a later isTrusted().
    virtual void requestTrust() = 0;
};

}  // namespace parlendo
