#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/SystemSettingsOpener.h"
#include "platform/linux/XdgAppPaths.h"

namespace parlendo {

// The desktop's sound input settings: the desktop's own settings program where it is installed
// (GNOME's control centre, KDE's system settings), else PulseAudio's volume control on its input
// devices page; nothing when none is installed.
class DesktopSoundSettings final : public SystemSettingsOpener {
  public:
    // A program and its arguments, argv[0] first.
    using Command = std::vector<std::string>;
    // Starts a command without waiting for it; false when it could not be started.
    using Launcher = std::function<bool(const Command&)>;

    explicit DesktopSoundSettings(EnvironmentLookup environment, Launcher launcher = launchDetached);

    void openMicrophoneSettings() noexcept override;
    std::optional<std::string> microphoneSettingsName() const override;

    // The command for this environment ($XDG_CURRENT_DESKTOP, programs found on $PATH), if any.
    std::optional<Command> command() const;

    // Starts the command in a session of its own (setsid --fork), so that it outlives nothing of
    // ours and leaves no child behind.
    static bool launchDetached(const Command& command);

  private:
    bool installed(const std::string& program) const;

    EnvironmentLookup environment_;
    Launcher launcher_;
};

}  // namespace parlendo
