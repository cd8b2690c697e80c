#pragma once

#include <filesystem>
#include <optional>

#include "platform/AppInfo.h"

namespace parlendo {

// Reads an Info.plist file. A missing or unreadable file, or one whose top level is not a
// dictionary, gives an empty AppInfo.
AppInfo loadInfoPlist(const std::filesystem::path& file);

// The Info.plist of a program in the folder: the folder's own "Info.plist", else that of its parent
// or grandparent. CMake writes the file at the top of the build tree, and the programs live in
// subfolders of it (src/, tests/); an installed program keeps it beside itself.
std::optional<std::filesystem::path> findInfoPlist(const std::filesystem::path& programFolder);

// The Info.plist of the running executable (found from /proc/self/exe), or an empty AppInfo.
AppInfo loadInfoPlistOfExecutable();

}  // namespace parlendo
