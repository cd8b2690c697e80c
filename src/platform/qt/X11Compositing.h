#pragma once

namespace parlendo {

// Whether a compositing manager runs on the display of the application's X connection (it owns
// the screen's _NET_WM_CM_S selection): only then do see-through window pixels show what is behind.
// False without an X connection.
bool compositingManagerRuns();

}  // namespace parlendo
