#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace parlendo {

// The folder of the user's hand-off socket: one that only the user can enter, so that no other
// user can take the socket's name first or listen in its place.
struct InstanceFolder {
    std::optional<std::filesystem::path> folder;
    // Why there is none.
    std::string problem;
};

// $XDG_RUNTIME_DIR when it is set and is a folder (not a link) of the user's with no access for
// anyone else; otherwise "parlendo-<uid>" in the temporary folder, created 0700 and checked the
// same way. Never a name directly in a shared folder: when the folder in the temporary folder
// belongs to someone else, or is open to others, there is none.
InstanceFolder chooseInstanceFolder(const std::optional<std::string>& runtimeFolder,
                                    const std::filesystem::path& temporaryFolder, uid_t user);

}  // namespace parlendo
