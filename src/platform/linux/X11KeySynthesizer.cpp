#include "platform/linux/X11KeySynthesizer.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace parlendo {
namespace {

// Where V is on a standard keyboard, for maps that have no Latin letters.
constexpr KeyCode kStandardVKey = 55;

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
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[i];
        if (code != 0 && isDown(keymap, code)) held.push_back(code);
    }
    XFreeModifiermap(map);
    return held;
}

}  // namespace

std::optional<PasteKeys> pasteKeys(Display* display) {
    KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    if (control == 0) control = XKeysymToKeycode(display, XK_Control_R);
    KeyCode v = XKeysymToKeycode(display, XK_v);
    if (v == 0) {
        int minCode = 0, maxCode = 0;
        XDisplayKeycodes(display, &minCode, &maxCode);
        if (kStandardVKey >= minCode && kStandardVKey <= maxCode) v = kStandardVKey;
    }
    if (control == 0 || v == 0) return std::nullopt;
    return PasteKeys{control, v};
}

bool X11KeySynthesizer::postPaste() {
    if (!display_) return false;
    Display* display = display_->get();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) return false;
    const auto keys = pasteKeys(display);
    if (!keys) return false;

    X11ErrorTrap trap(display);
    bool posted = true;
    for (KeyCode held : heldModifierKeys(display)) {
        posted = XTestFakeKeyEvent(display, held, False, CurrentTime) && posted;
    }
    posted = XTestFakeKeyEvent(display, keys->control, True, CurrentTime) && posted;
    posted = XTestFakeKeyEvent(display, keys->v, True, CurrentTime) && posted;
    posted = XTestFakeKeyEvent(display, keys->v, False, CurrentTime) && posted;
    posted = XTestFakeKeyEvent(display, keys->control, False, CurrentTime) && posted;
    return !trap.failed() && posted;
}

}  // namespace parlendo
