#pragma once

namespace parlendo {

// Synthesised keyboard input into whichever window has the focus. Main thread only.
class KeySynthesizer {
  public:
    virtual ~KeySynthesizer() = default;

    // Posts the paste shortcut (Ctrl+V on X11) after releasing modifier keys that are still held
    // (those of the hotkey), so the target sees exactly the shortcut. False when the key events
    // could not be posted.
    virtual bool postPaste() = 0;
};

}  // namespace parlendo
