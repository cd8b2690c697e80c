#pragma once

#include <cstdint>
#include <functional>

namespace parlendo {

// The system's global hotkeys: key combinations that reach this program whichever application
// has the keyboard. Main thread only. Statuses are 0 for success, else the system's error code.
class HotkeyBackend {
  public:
    enum class EventKind : std::uint8_t { pressed, released };
    // Called on the main thread for each press and release of a registered combination.
    using EventHandler = std::function<void(std::uint32_t id, EventKind kind)>;

    virtual ~HotkeyBackend() = default;

    virtual int installHandler(EventHandler handler) = 0;
    virtual void removeHandler() = 0;
    // keyCode and modifiers use the classic Macintosh virtual key codes and modifier masks, so a
    // caller names Option+Space the same way on every system.
    virtual int registerHotkey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers) = 0;
    virtual void unregisterHotkey(std::uint32_t id) = 0;
    // Whether a registration's status means another program already holds the combination.
    virtual bool isHeldElsewhere(int status) const = 0;
};

}  // namespace parlendo
