#include "platform/linux/X11HotkeyBackend.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <array>
#include <optional>

#include "platform/linux/X11Display.h"

namespace parlendo {
namespace {

// The locks change the modifier state of every key event; a grab must cover each combination.
constexpr std::array<unsigned int, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned int kRelevantModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// The classic Macintosh key codes callers use, for the keys this program binds.
std::optional<KeySym> keySymFor(std::uint32_t keyCode) {
    switch (keyCode) {
        case 49: return XK_space;
        default: return std::nullopt;
    }
}

unsigned int modifiersFor(std::uint32_t mask) {
    unsigned int modifiers = 0;
    if (mask & 0x0100) modifiers |= Mod4Mask;     // command
    if (mask & 0x0200) modifiers |= ShiftMask;    // shift
    if (mask & 0x0800) modifiers |= Mod1Mask;     // option
    if (mask & 0x1000) modifiers |= ControlMask;  // control
    return modifiers;
}

}  // namespace

X11HotkeyBackend::X11HotkeyBackend(std::unique_ptr<X11Display> display) : display_(std::move(display)) {}

X11HotkeyBackend::~X11HotkeyBackend() {
    for (const auto& [id, grab] : grabs_) ungrab(grab);
    if (display_) XFlush(display_->get());
}

int X11HotkeyBackend::installHandler(EventHandler handler) {
    if (!display_) return kNoDisplayStatus;
    // Without it a held key sends a release before every repeated press.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_->get(), True, &supported);
    handler_ = std::move(handler);
    return 0;
}

void X11HotkeyBackend::removeHandler() { handler_ = nullptr; }

int X11HotkeyBackend::registerHotkey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers) {
    if (!display_) return kNoDisplayStatus;
    unregisterHotkey(id);
    const std::optional<KeySym> keySym = keySymFor(keyCode);
    const KeyCode code = keySym ? XKeysymToKeycode(display_->get(), *keySym) : 0;
    if (code == 0) return BadValue;
    const Grab grab{code, modifiersFor(modifiers)};
    Display* display = display_->get();
    X11ErrorTrap trap(display);
    for (const unsigned int variant : kLockVariants) {
        XGrabKey(display, grab.keyCode, grab.modifiers | variant, display_->root(), False, GrabModeAsync,
                 GrabModeAsync);
    }
    // Another client holding the combination (often the window manager) answers with BadAccess.
    if (trap.failed()) {
        ungrab(grab);
        XSync(display, False);
        return BadAccess;
    }
    grabs_[id] = grab;
    return 0;
}

void X11HotkeyBackend::unregisterHotkey(std::uint32_t id) {
    const auto found = grabs_.find(id);
    if (found == grabs_.end()) return;
    ungrab(found->second);
    XFlush(display_->get());
    grabs_.erase(found);
}

bool X11HotkeyBackend::isHeldElsewhere(int status) const { return status == BadAccess; }

void X11HotkeyBackend::ungrab(const Grab& grab) {
    X11ErrorTrap trap(display_->get());
    for (const unsigned int variant : kLockVariants) {
        XUngrabKey(display_->get(), grab.keyCode, grab.modifiers | variant, display_->root());
    }
    (void)trap.failed();
}

int X11HotkeyBackend::fd() const { return display_ ? ConnectionNumber(display_->get()) : -1; }

void X11HotkeyBackend::dispatchPending() {
    if (!display_) return;
    Display* display = display_->get();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        const XKeyEvent& key = event.xkey;
        for (auto& [id, grab] : grabs_) {
            if (key.keycode != grab.keyCode) continue;
            const bool press = event.type == KeyPress;
            // A release counts whatever the modifiers: the user may let go of Alt first.
            if (press && (key.state & kRelevantModifiers) != grab.modifiers) continue;
            if (press && grab.down) {
                ++droppedRepeats_;
                break;
            }
            if (!press && !grab.down) continue;
            grab.down = press;
            // The handler may unregister, which invalidates this loop.
            if (handler_) {
                const EventHandler handler = handler_;
                handler(id, press ? EventKind::pressed : EventKind::released);
            }
            break;
        }
    }
}

}  // namespace parlendo
