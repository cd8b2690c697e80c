#pragma once

namespace parlendo {

class MacAppState;

// Controller of the floating recording panel. The panel is created on first show and then kept.
// Main thread only.
class HUDController {
  public:
    virtual ~HUDController() = default;

    // Creates the panel on first use, observing appState, and brings it to the front.
    virtual void show(MacAppState& appState) = 0;
    // Orders the panel out; nothing when no panel has been created yet.
    virtual void hidePanel() = 0;
};

}  // namespace parlendo
