#include "platform/linux/DesktopSoundSettings.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace parlendo {
namespace {

bool desktopIs(const std::optional<std::string>& currentDesktop, std::string_view name) {
    if (!currentDesktop) return false;
    // A colon-separated list, e.g. "ubuntu:GNOME".
    std::string_view rest = *currentDesktop;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        if (rest.substr(0, colon) == name) return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

}  // namespace

DesktopSoundSettings::DesktopSoundSettings(EnvironmentLookup environment, Launcher launcher)
    : environment_(std::move(environment)), launcher_(std::move(launcher)) {}

bool DesktopSoundSettings::installed(const std::string& program) const {
    const std::optional<std::string> path = environment_("PATH");
    if (!path) return false;
    std::string_view rest = *path;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            const std::filesystem::path candidate = std::filesystem::path(folder) / program;
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
                return true;
        }
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

std::optional<DesktopSoundSettings::Command> DesktopSoundSettings::command() const {
    const std::optional<std::string> desktop = environment_("XDG_CURRENT_DESKTOP");
    // The desktops' own settings programs refuse to run, or look out of place, elsewhere.
    if (desktopIs(desktop, "GNOME") && installed("gnome-control-center"))
        return Command{"gnome-control-center", "sound"};
    if (desktopIs(desktop, "KDE") && installed("systemsettings"))
        return Command{"systemsettings", "kcm_pulseaudio"};
    if (installed("pavucontrol")) return Command{"pavucontrol", "--tab=4"};  // Input Devices
    return std::nullopt;
}

std::optional<std::string> DesktopSoundSettings::microphoneSettingsName() const {
    const std::optional<Command> found = command();
    if (!found) return std::nullopt;
    // The titles the programs show for the page that command opens.
    const std::string& program = found->front();
    if (program == "gnome-control-center") return "Settings > Sound";
    if (program == "systemsettings") return "System Settings > Audio";
    return "Volume Control > Input Devices";
}

void DesktopSoundSettings::openMicrophoneSettings() noexcept {
    try {
        if (const std::optional<Command> found = command()) launcher_(*found);
    } catch (...) {
        // Nothing to report: a settings page that does not open has no visible effect.
    }
}

bool DesktopSoundSettings::launchDetached(const Command& command) {
    // Each argument is one argv entry, never a shell word.
    std::vector<std::string> arguments{"setsid", "--fork"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "setsid", nullptr, nullptr, argv.data(), environ) != 0) return false;
    // setsid forks the program off and exits at once.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace parlendo
