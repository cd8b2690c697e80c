#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/LaunchAtLogin.h"
#include "platform/linux/XdgAppPaths.h"

namespace parlendo {

// Launch at login as the XDG autostart rules have it: a desktop entry in the autostart folder
// that starts the program, written atomically when switched on and removed when switched off.
// The temporary files of writes that were interrupted are removed when the object is made.
class XdgAutostart final : public LaunchAtLogin {
  public:
    static constexpr const char* kEntryFileName = "parlendo.desktop";

    // folder: the autostart folder, or nothing when the environment names none (every change
    // then fails). executable: the program the entry starts.
    XdgAutostart(std::optional<std::filesystem::path> folder, std::filesystem::path executable);

    void registerAtLogin() override;
    void unregisterAtLogin() override;

    // The entry's text for the executable; throws Error for a path no entry can hold.
    static std::string entryText(const std::filesystem::path& executable);

  private:
    const std::optional<std::filesystem::path> folder_;
    const std::filesystem::path executable_;
};

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart; an empty or relative value is ignored.
std::optional<std::filesystem::path> xdgAutostartFolder(const EnvironmentLookup& environment);
// The same beside the folder of the program's defaults.
std::optional<std::filesystem::path> xdgAutostartFolder(const AppPaths& paths);

}  // namespace parlendo
