#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace parlendo {

// Which X client's window has the keyboard focus, asked over Qt's own connection. The windows of
// one client share the bits of their ids above the server's resource id mask.
class X11FocusedClient {
  public:
    explicit X11FocusedClient(xcb_connection_t* connection);

    // The client bits of the window with the focus; nothing when no client has it (no focus, or
    // the focus follows the pointer).
    std::optional<std::uint32_t> focused() const;
    std::uint32_t clientOf(xcb_window_t window) const { return window & clientBits_; }
    // Whether a window of this connection's client has the focus.
    bool isOwn() const { return focused() == ownClient_; }

  private:
    xcb_connection_t* const connection_;
    const std::uint32_t clientBits_;
    const std::uint32_t ownClient_;
};

}  // namespace parlendo
