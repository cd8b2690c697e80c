/*
 * Loads the application's details from an Info.plist near the running executable. Every failure on
 * the way, from a missing file to a root that is not a dictionary, ends in a default AppInfo
 * rather than an error.
 */
#include "platform/linux/InfoPlist.h"

#include "platform/FileSystem.h"
#include "platform/linux/Plist.h"

namespace parlendo {

AppInfo loadInfoPlist(const std::filesystem::path& file) {
    const auto text = fs::readFile(file);
    if (!text) return AppInfo();
    auto root = plist::parse(*text);
    if (!root) return AppInfo();
    const auto* dict = root->getIf<PropertyDictionary>();
    return dict ? AppInfo(*dict) : AppInfo();
}

std::optional<std::filesystem::path> findInfoPlist(const std::filesystem::path& programFolder) {
    constexpr int kLevels = 3;  // the folder, its parent and its grandparent
    std::filesystem::path folder = programFolder;
    // For "/opt/app/usr/bin" this tries that folder, then "/opt/app/usr", then "/opt/app".
    for (int level = 0; level < kLevels; ++level) {
        const auto candidate = folder / "Info.plist";
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
        // The root is its own parent, so going on would only test it again.
        if (!folder.has_relative_path()) break;  // reached the root
        folder = folder.parent_path();
    }
    return std::nullopt;
}

AppInfo loadInfoPlistOfExecutable() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return AppInfo();
    const auto file = findInfoPlist(executable.parent_path());
    return file ? loadInfoPlist(*file) : AppInfo();
}

}  // namespace parlendo
