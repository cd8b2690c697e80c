/*
 * Asks the X server for the focused window at each call, caching nothing, and reduces its id to
 * the owning client's bits.
 */
#include "platform/qt/X11FocusedClient.h"

#include <cstdlib>

namespace parlendo {

X11FocusedClient::X11FocusedClient(xcb_connection_t* connection)
    : connection_(connection),
      clientBits_(~xcb_get_setup(connection)->resource_id_mask),
      ownClient_(xcb_get_setup(connection)->resource_id_base & clientBits_) {}

std::optional<std::uint32_t> X11FocusedClient::focused() const {
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    if (!reply) return std::nullopt;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    // Windows the server made itself, such as the root window, have no client bits and so count as
    // no client.
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || (focus & clientBits_) == 0)
        return std::nullopt;
    return focus & clientBits_;
}

}  // namespace parlendo
