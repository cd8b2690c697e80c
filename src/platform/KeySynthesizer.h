#pragma once

#include <cstdint>

namespace parlendo {

// The shortcut that pastes into one kind of target, and where that target reads the text from.
struct PasteShortcut {
    enum class Keys : std::uint8_t { controlV, controlShiftV, shiftInsert };
    Keys keys = Keys::controlV;
    // Pastes the primary selection rather than the clipboard (or whichever its settings name).
    bool readsPrimarySelection = false;

    bool operator==(const PasteShortcut&) const = default;
};

// Synthesised keyboard input into whichever window has the focus. Main thread only.
class KeySynthesizer {
  public:
    virtual ~KeySynthesizer() = default;

    // How the window that has the keyboard focus right now takes a paste.
    virtual PasteShortcut pasteShortcutForFocus() = 0;
    // Posts the shortcut after releasing modifier keys that are still held (those of the hotkey),
    // so the target sees exactly the shortcut. False when the key events could not be posted.
    virtual bool postPaste(PasteShortcut::Keys keys) = 0;
};

}  // namespace parlendo
