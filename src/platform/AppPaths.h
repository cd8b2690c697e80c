#pragma once

#include <filesystem>
#include <optional>

namespace parlendo {

// Where this user's files of the program live. Either folder is missing when the environment names
// neither it nor a home folder.
struct AppPaths {
    // The base of the Application Support folder; callers append "Parlendo".
    std::optional<std::filesystem::path> applicationSupport;
    // The folder of the user-defaults files, one "<domain>.plist" per domain.
    std::optional<std::filesystem::path> defaults;

    bool operator==(const AppPaths&) const = default;
};

}  // namespace parlendo
