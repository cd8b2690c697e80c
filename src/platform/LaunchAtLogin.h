#pragma once

namespace parlendo {

// Whether the program starts by itself when the user logs in. The current registration is never
// read: callers say what they want.
class LaunchAtLogin {
  public:
    virtual ~LaunchAtLogin() = default;

    // Each throws an Error whose description says why the change could not be made.
    virtual void registerAtLogin() = 0;
    virtual void unregisterAtLogin() = 0;
};

}  // namespace parlendo
