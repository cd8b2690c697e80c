/*
 * Finds the paste shortcut that suits the window with the keyboard, and types a given shortcut as
 * synthetic key events. The choice goes from the keyboard window to its client window to that
 * one's WM_CLASS, and falls back to the default shortcut when a step finds nothing. Posting turns
 * the shortcut into key codes, releases held modifiers and then plays the chord, all under one
 * error trap.
 */
#include "platform/linux/X11KeySynthesizer.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/linux/TerminalPasteShortcuts.h"
#include "platform/linux/X11ClientWindow.h"

namespace parlendo {
namespace {

// Where V is on a standard keyboard, for maps that have no Latin letters.
constexpr KeyCode kStandardVKey = 55;

// One bit per key code, lowest first: code 55 is bit 7 of byte 6.
bool isDown(const char keymap[32], KeyCode code) {
    return (keymap[code / 8] >> (code % 8)) & 1;
}

// The modifier keys held right now, as a hotkey's Alt still may be: XTEST events carry the real key
// state, so the target would see Ctrl+Alt+V and paste nothing.
std::vector<KeyCode> heldModifierKeys(Display* display) {
    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    std::vector<KeyCode> held;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return held;
    // Eight modifiers with max_keypermod slots each; an unused slot holds 0.
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[i];
        if (code != 0 && isDown(keymap, code)) held.push_back(code);
    }
    XFreeModifiermap(map);
    return held;
}

KeyCode keyOf(Display* display, KeySym left, KeySym right) {
    const KeyCode code = XKeysymToKeycode(display, left);
    return code != 0 ? code : XKeysymToKeycode(display, right);
}

KeyCode vKey(Display* display) {
    const KeyCode v = XKeysymToKeycode(display, XK_v);
    if (v != 0) return v;
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    // A code outside the server's range would be refused; 0 makes pasteChord give up instead.
    return kStandardVKey >= minCode && kStandardVKey <= maxCode ? kStandardVKey : 0;
}

}  // namespace

std::optional<KeyChord> pasteChord(Display* display, PasteShortcut::Keys keys) {
    KeyChord chord;
    switch (keys) {
        case PasteShortcut::Keys::controlV:
            chord = {keyOf(display, XK_Control_L, XK_Control_R), vKey(display)};
            break;
        case PasteShortcut::Keys::controlShiftV:
            chord = {keyOf(display, XK_Control_L, XK_Control_R), keyOf(display, XK_Shift_L, XK_Shift_R),
                     vKey(display)};
            break;
        case PasteShortcut::Keys::shiftInsert:
            chord = {keyOf(display, XK_Shift_L, XK_Shift_R), keyOf(display, XK_Insert, XK_KP_Insert)};
            break;
    }
    // One missing key voids the chord: V without its Control would type a letter.
    for (KeyCode code : chord) {
        if (code == 0) return std::nullopt;
    }
    return chord;
}

PasteShortcut X11KeySynthesizer::pasteShortcutForFocus() {
    if (!display_) return {};
    const auto window = keyboardWindow(*display_);
    const auto client = window ? clientWindowOf(*display_, *window) : std::nullopt;
    const auto names = client ? wmClass(*display_, *client) : std::nullopt;
    return names ? pasteShortcutFor(*names) : PasteShortcut{};
}

bool X11KeySynthesizer::postPaste(PasteShortcut::Keys keys) {
    if (!display_ || !display_->hasXTest()) return false;
    Display* display = display_->get();
    const auto chord = pasteChord(display, keys);
    if (!chord) return false;

    X11ErrorTrap trap(display);
    bool posted = true;
    // Released before the chord: if Control is the held key, a later release would take it away
    // from V.
    for (KeyCode held : heldModifierKeys(display)) {
        posted = XTestFakeKeyEvent(display, held, False, CurrentTime) && posted;
    }
    for (KeyCode code : *chord) posted = XTestFakeKeyEvent(display, code, True, CurrentTime) && posted;
    // Last pressed, first released: Control, Shift, V go up as V, Shift, Control.
    for (auto code = chord->rbegin(); code != chord->rend(); ++code) {
        // The call stands before && so that a failure does not leave later keys down.
        posted = XTestFakeKeyEvent(display, *code, False, CurrentTime) && posted;
    }
    // failed() comes first so that it runs, and syncs, even when posted is false.
    return !trap.failed() && posted;
}

}  // namespace parlendo
