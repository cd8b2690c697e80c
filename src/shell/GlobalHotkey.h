#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>

#include "platform/HotkeyBackend.h"

namespace parlendo {

// Maps hotkey identifiers to press and release actions. Knows nothing of dictation. Main thread
// only; failures are reported as one console line each and leave the launch going, and the caller
// gets the status to try another combination.
class GlobalHotkey {
  public:
    using Action = std::function<void()>;

    static constexpr std::uint32_t kSpaceKeyCode = 49;
    static constexpr std::uint32_t kOptionKeyMask = 0x0800;
    static constexpr std::uint32_t kControlKeyMask = 0x1000;

    // console receives the failure lines; both must outlive this object.
    GlobalHotkey(HotkeyBackend& backend, std::ostream& console) : backend_(backend), console_(console) {}
    // Removes every registration and the handler.
    ~GlobalHotkey();
    GlobalHotkey(const GlobalHotkey&) = delete;
    GlobalHotkey& operator=(const GlobalHotkey&) = delete;

    // Replaces any registration under id; a refused combination leaves id without one. The
    // backend's status: 0 when registered.
    int registerHotkey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers, Action onPress,
                       Action onRelease);
    void unregister(std::uint32_t id);
    void unregisterAll();
    // One event from the backend; ids without a registration, or kinds without an action, do nothing.
    void handle(std::uint32_t id, HotkeyBackend::EventKind kind);

    bool isRegistered(std::uint32_t id) const { return registrations_.count(id) != 0; }
    bool hasHandler() const { return handlerInstalled_; }

    // Whether a registration's status means another program holds the combination.
    bool isHeldElsewhere(int status) const { return backend_.isHeldElsewhere(status); }

  private:
    struct HotkeyRegistration {
        Action onPress;
        Action onRelease;
    };

    HotkeyBackend& backend_;
    std::ostream& console_;
    bool handlerInstalled_ = false;
    std::map<std::uint32_t, HotkeyRegistration> registrations_;
};

}  // namespace parlendo
