#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/HotkeyBackend.h"

namespace parlendo {

class X11Display;

// Global hotkeys as passive key grabs on the root window of a connection of their own. Whoever
// runs the main loop watches fd() and calls dispatchPending() when it is readable.
class X11HotkeyBackend final : public HotkeyBackend {
  public:
    // Reported when there is no X server to install on.
    static constexpr int kNoDisplayStatus = -1;

    // display may be null (no X server): then nothing can be installed.
    explicit X11HotkeyBackend(std::unique_ptr<X11Display> display);
    ~X11HotkeyBackend() override;

    int installHandler(EventHandler handler) override;
    void removeHandler() override;
    int registerHotkey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers) override;
    void unregisterHotkey(std::uint32_t id) override;
    bool isHeldElsewhere(int status) const override;

    // The connection's descriptor, or -1 without a display.
    int fd() const;
    // Reads every queued event and reports the presses and releases of registered keys. A held
    // key is one press and one release: auto-repeat is detected and its repeats dropped.
    void dispatchPending();
    // How many auto-repeated presses were dropped so far.
    std::uint64_t droppedRepeats() const { return droppedRepeats_; }

  private:
    struct Grab {
        unsigned char keyCode;  // an X key code
        unsigned int modifiers;
        bool down = false;
    };
    void ungrab(const Grab& grab);

    std::unique_ptr<X11Display> display_;
    EventHandler handler_;
    std::map<std::uint32_t, Grab> grabs_;
    std::uint64_t droppedRepeats_ = 0;
};

}  // namespace parlendo
