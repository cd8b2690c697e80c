/*
 * Turns the hotkey state into display texts, each chosen by whether `keys` is set; only hint()
 * goes on to read heldElsewhere.
 */
#include "app/HotkeyStatus.h"

namespace parlendo {

std::string HotkeyStatus::hint() const {
    if (keys) return *keys;
    if (heldElsewhere.empty()) return "No hotkey could be set up";
    std::string held;
    for (std::size_t i = 0; i < heldElsewhere.size(); ++i) {
        // With A, B and C held, i = 1 adds ", " and i = 2, the last, adds " and ": "A, B and C".
        if (i > 0) held += i + 1 == heldElsewhere.size() ? " and " : ", ";
        held += heldElsewhere[i];
    }
    return "No hotkey: another program holds " + held;
}

std::string HotkeyStatus::keyCap() const {
    return keys ? *keys : "None";
}

std::string HotkeyStatus::trayToolTip() const {
    return keys ? "Parlendo (" + *keys + ")" : "Parlendo (no hotkey)";
}

}  // namespace parlendo
