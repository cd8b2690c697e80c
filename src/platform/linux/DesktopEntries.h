#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/XdgAppPaths.h"

namespace parlendo {

// The installed applications' desktop entries (*.desktop under the XDG "applications" folders),
// for naming the application behind a window. Thread-safe; read on first use and again when a
// folder changes.
class DesktopEntries {
  public:
    struct Entry {
        std::string id;  // the desktop file id without ".desktop", e.g. "org.gnome.TextEditor"
        std::optional<std::string> name;  // Name=, in the user's language where the entry has it

        bool operator==(const Entry&) const = default;
    };

    // folders in order of precedence; language as in $LANG ("de_DE.UTF-8"), or empty.
    DesktopEntries(std::vector<std::filesystem::path> folders, std::string language);

    std::optional<Entry> byId(const std::string& id);
    // The entry whose StartupWMClass= is wmClass, else the one whose id is wmClass (as it is or in
    // lower case).
    std::optional<Entry> byWmClass(const std::string& wmClass);
    // An entry by its file, which may lie outside the folders.
    std::optional<Entry> byFile(const std::filesystem::path& file);

  private:
    struct Parsed {
        std::optional<std::string> name;
        std::optional<std::string> startupWmClass;
        bool hidden = false;
    };
    Parsed parse(const std::filesystem::path& file) const;
    void refreshIfChanged();  // with mutex_ held

    const std::vector<std::filesystem::path> folders_;
    const std::vector<std::string> nameKeys_;  // "Name[de_DE]", "Name[de]", "Name"
    std::mutex mutex_;
    std::vector<std::filesystem::file_time_type> stamps_;
    bool indexed_ = false;
    std::map<std::string, Entry> byId_;
    std::map<std::string, std::string> idByWmClass_;
};

// $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS/applications, with the defaults of the
// base-directory rules.
std::vector<std::filesystem::path> xdgApplicationFolders(const EnvironmentLookup& environment);

// The language of messages: LC_ALL, LC_MESSAGES or LANG, whichever is set first.
std::string messagesLanguage(const EnvironmentLookup& environment);

}  // namespace parlendo
