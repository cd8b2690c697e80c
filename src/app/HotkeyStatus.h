#pragma once

#include <optional>
#include <string>
#include <vector>

namespace parlendo {

// The key combination that starts and stops a dictation, as every place that names it shows it:
// the record area's hint, the settings sheet's key cap and the tray's tooltip.
struct HotkeyStatus {
    static constexpr const char* kPrimaryKeys = "Alt + Space";

    // The combination in use; absent when none could be taken. Until the launch has tried, the
    // one it tries first.
    std::optional<std::string> keys{kPrimaryKeys};
    // When none could be taken: the combinations another program holds.
    std::vector<std::string> heldElsewhere;

    bool operator==(const HotkeyStatus&) const = default;

    // The combination, or why there is none: "No hotkey: another program holds A and B".
    std::string hint() const;
    // The combination, or "None".
    std::string keyCap() const;
    // "Parlendo (A)", or "Parlendo (no hotkey)".
    std::string trayToolTip() const;
};

}  // namespace parlendo
