/*
 * Finds the name of an installed application by desktop file id, window class or file. Lookups by
 * id and class take the mutex, let refreshIfChanged() rebuild the index if a folder's time stamp
 * has moved, and answer from two maps: id to entry, and window class to id. Lookup by file parses
 * that one file and uses neither the index nor the mutex. The order of the folders decides which
 * entry wins, and the order of the name keys decides which translation is taken. The free
 * functions at the end derive such a folder list and language from the environment.
 */
#include "platform/linux/DesktopEntries.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/Text.h"

namespace parlendo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".desktop";

// Also drops a carriage return, so files with CRLF line ends parse the same.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The escapes a desktop entry's string values may hold.
std::string unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                // Any other escaped character stands for itself, so a doubled backslash gives one.
                out += value[i];
                break;
        }
    }
    return out;
}

// "de_DE.UTF-8@euro" gives Name[de_DE@euro], Name[de_DE], Name[de@euro], Name[de], Name.
std::vector<std::string> nameKeysFor(const std::string& language) {
    std::string lang = language;
    std::string modifier;
    // The modifier is cut off, with its "@", before the encoding: erasing from the dot first would
    // take the modifier along.
    if (auto at = lang.find('@'); at != std::string::npos) {
        modifier = lang.substr(at);
        lang.erase(at);
    }
    if (auto dot = lang.find('.'); dot != std::string::npos) lang.erase(dot);
    std::vector<std::string> keys;
    // "C.UTF-8" has become "C" by now and gets the plain Name only.
    if (!lang.empty() && lang != "C" && lang != "POSIX") {
        // Without an underscore this is the whole of lang, and the test below then avoids listing
        // it twice.
        const std::string base = lang.substr(0, lang.find('_'));
        std::vector<std::string> locales;
        if (!modifier.empty()) locales.push_back(lang + modifier);
        locales.push_back(lang);
        if (base != lang) {
            if (!modifier.empty()) locales.push_back(base + modifier);
            locales.push_back(base);
        }
        for (const auto& locale : locales) keys.push_back("Name[" + locale + "]");
    }
    keys.push_back("Name");
    return keys;
}

fs::file_time_type stampOf(const fs::path& folder) {
    std::error_code error;
    const auto stamp = fs::last_write_time(folder, error);
    // A missing folder gets a fixed stamp, so it counts as unchanged until it appears.
    return error ? fs::file_time_type::min() : stamp;
}

}  // namespace

DesktopEntries::DesktopEntries(std::vector<fs::path> folders, std::string language)
    : folders_(std::move(folders)), nameKeys_(nameKeysFor(language)) {}

// A file that cannot be opened yields no lines, and so a result with no name, no class and not
// hidden.
DesktopEntries::Parsed DesktopEntries::parse(const fs::path& file) const {
    Parsed parsed;
    std::ifstream in(file);
    std::map<std::string, std::string> values;
    bool inMainGroup = false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Only the first group is the entry itself; actions follow it.
            if (inMainGroup) break;
            inMainGroup = trimmed(line) == "[Desktop Entry]";
            continue;
        }
        // Split at the first equals sign; the value may hold more of them.
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos) continue;
        // emplace keeps the first value when a key is repeated.
        values.emplace(trimmed(std::string_view(line).substr(0, equals)),
                       trimmed(std::string_view(line).substr(equals + 1)));
    }
    for (const auto& key : nameKeys_) {
        auto it = values.find(key);
        // An empty translation is passed over for the next, less specific key.
        if (it != values.end() && !it->second.empty()) {
            parsed.name = unescaped(it->second);
            break;
        }
    }
    if (auto it = values.find("StartupWMClass"); it != values.end() && !it->second.empty())
        parsed.startupWmClass = it->second;
    if (auto it = values.find("Hidden"); it != values.end()) parsed.hidden = it->second == "true";
    return parsed;
}

void DesktopEntries::refreshIfChanged() {
    // Taken before the scan, so that a change made during it shows up as a different stamp at the
    // next call.
    std::vector<fs::file_time_type> stamps;
    for (const auto& folder : folders_) stamps.push_back(stampOf(folder));
    if (indexed_ && stamps == stamps_) return;
    stamps_ = std::move(stamps);
    indexed_ = true;
    byId_.clear();
    idByWmClass_.clear();
    for (const auto& folder : folders_) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const fs::path& file = it->path();
            // A failure to read one file's type does not end the scan: increment() sets error
            // afresh before the loop tests it.
            if (file.extension() != kSuffix || !it->is_regular_file(error)) continue;
            // The id of applications/kde/foo.desktop is "kde-foo".
            std::string id = file.lexically_relative(folder).replace_extension().generic_string();
            std::replace(id.begin(), id.end(), '/', '-');
            // A folder earlier in the list hides the same id in later ones, hidden or not.
            if (byId_.count(id)) continue;
            Parsed parsed = parse(file);
            // A hidden entry is still recorded, without its name, so that it can mask the same id
            // in later folders.
            byId_.emplace(id, Entry{id, parsed.hidden ? std::nullopt : parsed.name});
            // When several entries claim a class, the first one found keeps it; hidden entries
            // claim none.
            if (parsed.startupWmClass && !parsed.hidden) idByWmClass_.try_emplace(*parsed.startupWmClass, id);
        }
    }
}

std::optional<DesktopEntries::Entry> DesktopEntries::byId(const std::string& id) {
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    auto it = byId_.find(id);
    if (it == byId_.end()) return std::nullopt;
    // A copy, which stays valid when a later call rebuilds the index.
    return it->second;
}

std::optional<DesktopEntries::Entry> DesktopEntries::byWmClass(const std::string& wmClass) {
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    // at() cannot miss: refreshIfChanged() adds an id to byId_ before it maps a class to it.
    if (auto it = idByWmClass_.find(wmClass); it != idByWmClass_.end()) return byId_.at(it->second);
    // The exact spelling goes first, then for "Firefox" the id "firefox".
    for (const auto& id : {wmClass, text::lowercased(wmClass)}) {
        if (auto it = byId_.find(id); it != byId_.end()) return it->second;
    }
    return std::nullopt;
}

// Needs no lock, as parse() reads only the constant name keys. The id is the bare file name,
// without a subfolder prefix, and the name is given even if the entry is hidden.
std::optional<DesktopEntries::Entry> DesktopEntries::byFile(const fs::path& file) {
    std::error_code error;
    if (file.extension() != kSuffix || !fs::is_regular_file(file, error)) return std::nullopt;
    const Parsed parsed = parse(file);
    return Entry{file.stem().string(), parsed.name};
}

std::vector<fs::path> xdgApplicationFolders(const EnvironmentLookup& environment) {
    std::vector<fs::path> folders;
    // The user's own folder comes first, so its entries override the system's.
    if (auto dataHome = xdgAppPaths(environment).applicationSupport)
        folders.push_back(*dataHome / "applications");
    std::string dataDirs = environment("XDG_DATA_DIRS").value_or("");
    // Set but empty counts as unset.
    if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
    std::istringstream list(dataDirs);
    for (std::string dir; std::getline(list, dir, ':');) {
        // Only absolute paths count: "/opt/share::share" gives just "/opt/share/applications".
        if (!dir.empty() && dir.front() == '/') folders.push_back(fs::path(dir) / "applications");
    }
    return folders;
}

std::string messagesLanguage(const EnvironmentLookup& environment) {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = environment(variable); value && !value->empty()) return *value;
    }
    // With an empty language, nameKeysFor() yields only the untranslated Name.
    return {};
}

}  // namespace parlendo
