#include "shell/InstanceFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace parlendo {
namespace {

// Empty when the folder is the user's own and closed to everyone else; else what is wrong.
std::string privacyProblem(const std::filesystem::path& folder, uid_t user) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return fmt::format("{}: {}", folder.string(), std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return fmt::format("{} is not a folder", folder.string());
    if (info.st_uid != user) return fmt::format("{} belongs to user {}", folder.string(), info.st_uid);
    if ((info.st_mode & 077) != 0)
        return fmt::format("{} is open to other users (mode {:o})", folder.string(), info.st_mode & 07777);
    return {};
}

}  // namespace

InstanceFolder chooseInstanceFolder(const std::optional<std::string>& runtimeFolder,
                                    const std::filesystem::path& temporaryFolder, uid_t user) {
    if (runtimeFolder && std::filesystem::path(*runtimeFolder).is_absolute() &&
        privacyProblem(*runtimeFolder, user).empty()) {
        return {std::filesystem::path(*runtimeFolder), {}};
    }
    const std::filesystem::path own = temporaryFolder / fmt::format("parlendo-{}", user);
    // An existing one is checked like a new one: whoever made it, only its owner and mode count.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        return {std::nullopt, fmt::format("{}: {}", own.string(), std::strerror(errno))};
    }
    std::string problem = privacyProblem(own, user);
    if (!problem.empty()) return {std::nullopt, std::move(problem)};
    return {own, {}};
}

}  // namespace parlendo
