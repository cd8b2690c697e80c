/*
 * Switches launch at login on and off by writing or removing one desktop entry in the autostart
 * folder. Registering composes the text, makes the folder and then writes the file, and each
 * failure is thrown as an Error that gives the reason. The folder itself is derived from the
 * program's settings folder, so both follow the same environment rules.
 */
#include "platform/linux/XdgAutostart.h"

#include <system_error>

#include "platform/FileSystem.h"
#include "support/Error.h"

namespace parlendo {
namespace {

Error autostartError(int code, const std::string& reason) {
    return Error("LaunchAtLogin", code, "Launch at login could not be changed: " + reason);
}

// The executable as one quoted argument of Exec=, then escaped once more as a desktop entry string
// value (where a backslash is written twice), as the desktop entry rules ask.
std::string execArgument(const std::string& path) {
    std::string quoted = "\"";
    for (const char c : path) {
        // Both passes together turn a$b into a\\$b, and one backslash in the path into four.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';  // a lone % would be a field code
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

}  // namespace

XdgAutostart::XdgAutostart(std::optional<std::filesystem::path> folder, std::filesystem::path executable)
    : folder_(std::move(folder)), executable_(std::move(executable)) {
    // Reads the member, since the parameter of the same purpose has been moved from by now.
    if (folder_) fs::removeStaleTemporaries(*folder_ / kEntryFileName);
}

std::string XdgAutostart::entryText(const std::filesystem::path& executable) {
    const std::string path = executable.string();
    if (path.empty() || path.front() != '/') throw autostartError(1, "the program's path is not absolute.");
    // The length 3 keeps the NUL in the search set; without it the set would end before the NUL. A
    // line break in the path would end the Exec line and let the rest be read as further keys.
    if (path.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
        throw autostartError(1, "the program's path cannot be written into a desktop entry.");
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Parlendo\n"
           "Comment=Start Parlendo automatically when you log in\n"
           "Exec=" +
           execArgument(path) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void XdgAutostart::registerAtLogin() {
    if (!folder_) throw autostartError(2, "no configuration folder is known (HOME is not set).");
    // Composed before the disk is touched, so a path that is refused leaves no new folder behind.
    const std::string text = entryText(executable_);
    if (!fs::createPrivateDirectories(*folder_)) {
        throw autostartError(3, "the folder " + folder_->string() + " cannot be created.");
    }
    try {
        fs::writeAtomically(*folder_ / kEntryFileName, text);
    } catch (const std::system_error& e) {
        throw autostartError(e.code().value(), e.what());
    }
}

void XdgAutostart::unregisterAtLogin() {
    if (!folder_) throw autostartError(2, "no configuration folder is known (HOME is not set).");
    std::error_code error;
    std::filesystem::remove(*folder_ / kEntryFileName, error);  // an entry already gone is fine
    // remove reports a missing file by its return value, not through error, so only real failures
    // throw.
    if (error) throw autostartError(error.value(), error.message());
}

std::optional<std::filesystem::path> xdgAutostartFolder(const EnvironmentLookup& environment) {
    return xdgAutostartFolder(xdgAppPaths(environment));
}

std::optional<std::filesystem::path> xdgAutostartFolder(const AppPaths& paths) {
    // The defaults live in <config>/parlendo; the autostart folder is <config>/autostart.
    if (!paths.defaults) return std::nullopt;
    // Relies on xdgAppPaths putting the defaults exactly one level below the configuration folder:
    // /home/me/.config/parlendo gives /home/me/.config/autostart.
    return paths.defaults->parent_path() / "autostart";
}

}  // namespace parlendo
