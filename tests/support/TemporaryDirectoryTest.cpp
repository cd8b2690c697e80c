/*
 * Checks a folder's permissions, uniqueness and removal, the last with a subfolder inside that
 * grants no access.
 */
#include "support/TemporaryDirectory.h"

#include <fstream>

#include <gtest/gtest.h>

namespace parlendo {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryDirectoryTest, IsPrivateAndRemovedWithLockedContents) {
    fs::path path;
    {
        TemporaryDirectory dir;
        path = dir.path();
        ASSERT_TRUE(fs::is_directory(path));
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        fs::create_directories(dir / "locked" / "inner");
        std::ofstream(dir / "locked" / "inner" / "file") << "x";
        // An ordinary user's remove_all can't list this folder and fails, so the destructor has to
        // restore access and try again.
        fs::permissions(dir / "locked", fs::perms::none);
        TemporaryDirectory other;
        EXPECT_NE(other.path(), path);
    }
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace parlendo
