/*
 * Checks the choice of a private per-user folder on real folders, modes and owners made under a
 * temporary directory. The runtime folder wins when it belongs to the user and is closed to
 * others. Otherwise a folder named after the user id inside the shared temporary folder is used,
 * and if that one cannot be trusted the result has no folder but a text naming the problem.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "shell/InstanceFolder.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {
namespace {

namespace stdfs = std::filesystem;

// Has to differ from the id the tests run under, because makeFolder changes the owner just in that
// case.
constexpr uid_t kSomeoneElse = 65534;

class InstanceFolderTest : public ::testing::Test {
  protected:
    stdfs::path makeFolder(const std::string& name, mode_t mode, uid_t owner = ::getuid()) {
        const stdfs::path folder = temp / name;
        stdfs::create_directories(folder);
        // Set separately because the mode given at creation is cut by the umask, while chmod
        // applies it exactly.
        EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
        if (owner != ::getuid()) {
            // A group of -1 leaves the group as it is.
            EXPECT_EQ(::chown(folder.c_str(), owner, static_cast<gid_t>(-1)), 0);
        }
        return folder;
    }
    // Giving a folder away needs the superuser.
    void needSuperuser() {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only the superuser can make a folder of another user";
        }
    }

    TemporaryDirectory temp;
    const stdfs::path shared = temp / "tmp";
    // Built from shared, itself built from temp, so the three must keep this order. For user id
    // 1000 the name is parlendo-1000.
    const stdfs::path own = shared / fmt::format("parlendo-{}", ::getuid());
    InstanceFolder choose(const std::optional<std::string>& runtime) {
        stdfs::create_directories(shared);
        return chooseInstanceFolder(runtime, shared, ::getuid());
    }
};

TEST_F(InstanceFolderTest, TheRuntimeFolderWhenItIsTheUsersAndPrivate) {
    const stdfs::path runtime = makeFolder("run", 0700);
    EXPECT_EQ(choose(runtime.string()).folder, runtime);
    EXPECT_FALSE(stdfs::exists(own));
}

TEST_F(InstanceFolderTest, OtherwiseAPrivateFolderOfItsOwnInTheTemporaryFolder) {
    const stdfs::path open = makeFolder("open", 0755);
    const stdfs::path file = temp / "file";
    std::fclose(std::fopen(file.c_str(), "w"));
    // Unset, empty, relative, open to others, a plain file and missing. The first pass finds no
    // folder at own and the later ones find it there, so both making and reusing it are covered.
    for (const std::optional<std::string>& runtime :
         std::vector<std::optional<std::string>>{std::nullopt, std::string(), std::string("run"),
                                                 open.string(), file.string(), (temp / "gone").string()}) {
        const InstanceFolder chosen = choose(runtime);
        EXPECT_EQ(chosen.folder, own) << runtime.value_or("(unset)");
        struct stat info {};
        // lstat does not follow links, so a link at this path would show up as one.
        ASSERT_EQ(::lstat(own.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());
    }
}

TEST_F(InstanceFolderTest, ARuntimeFolderOfAnotherUserIsPassedOver) {
    needSuperuser();
    const stdfs::path theirs = makeFolder("theirs", 0700, kSomeoneElse);
    EXPECT_EQ(choose(theirs.string()).folder, own);
}

TEST_F(InstanceFolderTest, NoFolderWhenTheOneInTheTemporaryFolderIsNotPrivate) {
    stdfs::create_directories(shared);
    // Another user's link to a folder of ours, or our own folder left open to everyone.
    const stdfs::path target = makeFolder("target", 0700);
    // The target is private and the user's own, so the link alone is the reason for refusal.
    stdfs::create_directory_symlink(target, own);
    InstanceFolder chosen = choose(std::nullopt);
    EXPECT_EQ(chosen.folder, std::nullopt);
    EXPECT_NE(chosen.problem.find("is not a folder"), std::string::npos) << chosen.problem;
    stdfs::remove(own);

    // makeFolder puts temp in front, so own is passed relative to it, as in tmp/parlendo-1000.
    makeFolder(own.lexically_relative(temp.path()).string(), 0777);
    chosen = choose(std::nullopt);
    EXPECT_EQ(chosen.folder, std::nullopt);
    EXPECT_NE(chosen.problem.find("is open to other users (mode 777)"), std::string::npos) << chosen.problem;
}

TEST_F(InstanceFolderTest, NoFolderWhenAnotherUserTookItsName) {
    needSuperuser();
    // Mode 0700 leaves the owner as the one thing wrong.
    makeFolder(own.lexically_relative(temp.path()).string(), 0700, kSomeoneElse);
    const InstanceFolder chosen = choose(std::nullopt);
    EXPECT_EQ(chosen.folder, std::nullopt);
    EXPECT_NE(chosen.problem.find(fmt::format("belongs to user {}", kSomeoneElse)), std::string::npos)
        << chosen.problem;
}

}  // namespace
}  // namespace parlendo
