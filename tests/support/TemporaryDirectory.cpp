/*
 * Makes the folder with mkdtemp and deletes it in up to two tries: a plain remove_all, then, only
 * if that reports an error, a walk that gives the owner's permissions back and a second
 * remove_all.
 */
#include "support/TemporaryDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace parlendo {
namespace {

// Tests of unreadable files and folders take permissions away; give them back so the folder
// can be removed.
void restoreOwnerAccess(const std::filesystem::path& path) {
    std::error_code ignored;
    const auto status = std::filesystem::symlink_status(path, ignored);
    // symlink_status doesn't follow links, so a link to a folder elsewhere stops here and its
    // target keeps its permissions.
    if (status.type() != std::filesystem::file_type::directory) return;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    for (std::filesystem::directory_iterator it(path, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
        restoreOwnerAccess(it->path());
    }
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "parlendo-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place, so pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    if (std::filesystem::remove_all(path_, ignored) != static_cast<std::uintmax_t>(-1)) return;
    restoreOwnerAccess(path_);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace parlendo
