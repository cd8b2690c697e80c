/*
 * Works out the program's data and settings folders from an environment lookup that the caller
 * hands in. Both go through one resolver, which tries the XDG variable first and a folder under
 * HOME second; a folder stays unset when neither gives an absolute path. Nothing is created or
 * checked on disk.
 */
#include "platform/linux/XdgAppPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace parlendo {
namespace {

std::optional<std::filesystem::path> absoluteFolder(const std::optional<std::string>& value) {
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

// One of the XDG folders: the variable when usable, else the folder under the home folder.
std::optional<std::filesystem::path> xdgFolder(const EnvironmentLookup& environment, const char* variable,
                                               const char* underHome) {
    if (auto folder = absoluteFolder(environment(variable))) return folder;
    if (auto home = absoluteFolder(environment("HOME"))) return *home / underHome;
    return std::nullopt;
}

std::optional<std::string> accountHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // An account without an entry gives 0 with a null result, so both are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result ||
        !result->pw_dir) {
        return std::nullopt;
    }
    // Copied because pw_dir points into buffer, which ends with this function.
    return std::string(result->pw_dir);
}

}  // namespace

AppPaths xdgAppPaths(const EnvironmentLookup& environment) {
    AppPaths paths;
    paths.applicationSupport = xdgFolder(environment, "XDG_DATA_HOME", ".local/share");
    if (auto config = xdgFolder(environment, "XDG_CONFIG_HOME", ".config"))
        paths.defaults = *config / "parlendo";
    return paths;
}

AppPaths xdgAppPathsOfProcess() {
    return xdgAppPaths([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value && *value) return std::string(value);
        // An empty HOME gets here too; a relative one was returned above and is then rejected by
        // absoluteFolder.
        if (std::string_view(name) == "HOME") return accountHome();
        return std::nullopt;
    });
}

}  // namespace parlendo
