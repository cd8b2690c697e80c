/*
 * Runs the fs helpers against real files, each test in a temporary folder of its own. The checks
 * look at what is left on disk as well as at return values: exact modes, contents, and the list of
 * names in the folder, which shows up forgotten temporaries. Failures come from real conditions
 * such as a file size limit, a FIFO, a symbolic link or a held lock. One test runs saving and
 * cleaning up on two threads at once, since both work on temporaries in the same folder.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "support/FakeClock.h"
#include "support/FileSizeLimit.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {
namespace {

namespace stdfs = std::filesystem;

// The result also carries the set-id and sticky bits, so comparing it for equality pins the whole
// mode and not only that the owner has access. Links are followed.
stdfs::perms modeOf(const stdfs::path& path) {
    return stdfs::status(path).permissions();
}

// Counts hidden names too, which matters because the temporaries begin with a dot. It does not
// descend into subfolders.
std::size_t entryCount(const stdfs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(stdfs::directory_iterator(dir), stdfs::directory_iterator()));
}

TEST(FileSystemTest, CreatesPrivateFoldersAndFiles) {
    TemporaryDirectory temp;
    const auto nested = temp / "a" / "b" / "c";
    ASSERT_TRUE(fs::createPrivateDirectories(nested));
    // The folders made on the way must be as private as the last one, so every level is checked.
    for (const auto& dir : {temp / "a", temp / "a" / "b", nested})
        EXPECT_EQ(modeOf(dir), stdfs::perms::owner_all);
    EXPECT_TRUE(fs::createPrivateDirectories(nested));  // existing is fine

    const auto file = nested / "log";
    ASSERT_TRUE(fs::createFileIfMissing(file));
    EXPECT_EQ(modeOf(file), stdfs::perms::owner_read | stdfs::perms::owner_write);
    // Gives the file some content, so that the second createFileIfMissing would be caught emptying
    // it.
    fs::writeAtomically(file, "kept");
    EXPECT_TRUE(fs::createFileIfMissing(file));
    EXPECT_EQ(fs::readFile(file), "kept");  // never truncated

    // A path that runs through a regular file cannot become a folder; the failure is returned, not
    // thrown.
    EXPECT_FALSE(fs::createPrivateDirectories(file / "below-a-file"));
    EXPECT_FALSE(fs::createFileIfMissing(nested));  // a folder is not a file
    EXPECT_FALSE(fs::createPrivateDirectories(""));
}

TEST(FileSystemTest, WriteAtomicallyReplacesWholeFileWithPrivateMode) {
    TemporaryDirectory temp;
    const auto file = temp / "state.json";
    // The length is given because the string would otherwise end at the zero byte: a, 0, b and
    // 0xff make 4 bytes, not 1.
    const std::string binary("a\0b\xff", 4);
    fs::writeAtomically(file, binary);
    EXPECT_EQ(fs::readFile(file), binary);
    EXPECT_EQ(modeOf(file), stdfs::perms::owner_read | stdfs::perms::owner_write);

    // Opened up to 0777 first, so that a write which carried over the old file's mode would fail
    // the check for 0600 below.
    stdfs::permissions(file, stdfs::perms::all);
    fs::writeAtomically(file, "second");
    EXPECT_EQ(fs::readFile(file), "second");
    EXPECT_EQ(modeOf(file), stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_EQ(entryCount(temp.path()), 1u);  // no temporary file left
}

TEST(FileSystemTest, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
    TemporaryDirectory temp;
    const auto file = temp / "state.json";
    fs::writeAtomically(file, "old");
    {
        // The block keeps the limit to this one write. 4096 bytes do not fit in 16, so the write
        // breaks off after the save has begun.
        const FileSizeLimit limit(16);
        EXPECT_THROW(fs::writeAtomically(file, std::string(4096, 'x')), std::system_error);
    }
    EXPECT_EQ(fs::readFile(file), "old");
    EXPECT_EQ(entryCount(temp.path()), 1u);

    EXPECT_THROW(fs::writeAtomically(temp / "missing" / "file", "x"), std::system_error);
    // Renaming over a folder fails after the temporary file was written; it is removed.
    stdfs::create_directory(temp / "folder");
    EXPECT_THROW(fs::writeAtomically(temp / "folder", "x"), std::system_error);
    // The two are state.json and the folder itself; a third would be a forgotten temporary.
    EXPECT_EQ(entryCount(temp.path()), 2u);
}

TEST(FileSystemTest, ReadFileGivesNothingForMissingOrNonFiles) {
    TemporaryDirectory temp;
    EXPECT_EQ(fs::readFile(temp / "missing"), std::nullopt);
    EXPECT_EQ(fs::readFile(temp.path()), std::nullopt);
    fs::writeAtomically(temp / "empty", "");
    // An empty file gives a present but empty string, which callers can tell from the nullopt of a
    // missing one.
    EXPECT_EQ(fs::readFile(temp / "empty"), "");
    EXPECT_EQ(fs::readFileTail(temp.path(), 10), std::nullopt);
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(fs::readFile(temp / "fifo"), std::nullopt);  // without waiting for a writer
}

TEST(FileSystemTest, ReadFileTailGivesTheLastBytes) {
    TemporaryDirectory temp;
    fs::writeAtomically(temp / "file", "abcdef");
    // 0 gives an empty text rather than nullopt, 6 is exactly the file's length, and 100 asks for
    // more than there is and gets the whole file.
    const std::pair<std::size_t, const char*> cases[] = {{0, ""}, {3, "def"}, {6, "abcdef"}, {100, "abcdef"}};
    for (const auto& [maxBytes, tail] : cases)
        EXPECT_EQ(fs::readFileTail(temp / "file", maxBytes), tail) << maxBytes;
}

TEST(FileSystemTest, MoveAsideNamesByTimeAndNeverReplaces) {
    TemporaryDirectory temp;
    const auto file = temp / "com.tessaro.parlendo.plist";
    const Date now = FakeClock::kInitialNow;  // 2025-01-01T00:00:00Z
    fs::writeAtomically(file, "first");
    const auto first = fs::moveAside(file, now);
    // Stops the test here on failure, as the result is dereferenced below.
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, temp / "com.tessaro.parlendo.plist.corrupt-20250101T000000Z");
    EXPECT_FALSE(stdfs::exists(file));
    EXPECT_EQ(fs::readFile(*first), "first");

    // The same time is used again, so the second name would equal the first; the suffix -2 keeps
    // both files.
    fs::writeAtomically(file, "second");
    const auto second = fs::moveAside(file, now);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, temp / "com.tessaro.parlendo.plist.corrupt-20250101T000000Z-2");
    EXPECT_EQ(fs::readFile(*first), "first");
    EXPECT_EQ(fs::readFile(*second), "second");

    EXPECT_EQ(fs::moveAside(temp / "missing", now), std::nullopt);
}

// Sorted because a folder is listed in no particular order. Expected lists must therefore be in
// byte order, where a leading dot comes before letters.
std::vector<std::string> namesIn(const stdfs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileSystemTest, RemovesOnlyTheStaleTemporariesOfTheFile) {
    TemporaryDirectory temp;
    const auto file = temp / "state.json";
    fs::writeAtomically(file, "saved");
    // Of these only .state.json.tmp-a1B2c3 and .state.json.tmp-XXXXXX may go. The others differ in
    // one point each: another file's name, no leading dot, seven characters at the end instead of
    // six, or a lock held on it.
    for (const char* name : {".state.json.tmp-a1B2c3", ".state.json.tmp-XXXXXX", ".other.json.tmp-a1B2c3",
                             "state.json.tmp-a1B2c3", ".state.json.tmp-a1B2c3d", ".state.json.tmp-live01"}) {
        std::ofstream(temp / name) << "partial";
    }
    // Its ending has six characters like a real temporary's, so only being a folder spares it.
    stdfs::create_directory(temp / ".state.json.tmp-folder");
    // A save in progress, here or in another process, holds the lock on its temporary file.
    const int live = ::open((temp / ".state.json.tmp-live01").c_str(), O_RDONLY | O_CLOEXEC);
    // A flock belongs to the open file description, so it stands in the way of another open of the
    // same file even within this process.
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    // Has to run before the close, which gives up the lock and would make the live temporary look
    // stale.
    fs::removeStaleTemporaries(file);
    ::close(live);
    EXPECT_EQ(namesIn(temp.path()),
              (std::vector<std::string>{".other.json.tmp-a1B2c3", ".state.json.tmp-a1B2c3d", ".state.json.tmp-folder",
                                        ".state.json.tmp-live01", "state.json", "state.json.tmp-a1B2c3"}));
    EXPECT_EQ(fs::readFile(file), "saved");
    fs::removeStaleTemporaries(temp / "missing" / "file");  // a missing folder is fine
}

TEST(FileSystemTest, RemovingStaleTemporariesNeverBreaksASaveInProgress) {
    TemporaryDirectory temp;
    const auto file = temp / "state.json";
    std::atomic<bool> saving = true;
    // Cleans without a pause, to hit the moments between a save's creating its temporary, locking
    // it and renaming it.
    std::thread cleaner([&] {
        while (saving) fs::removeStaleTemporaries(file);
    });
    for (int i = 0; i < 500; ++i) {
        const std::string contents = std::to_string(i);
        // The checks in this loop must not be fatal ones: returning early would destroy the thread
        // before it is joined, which ends the program.
        EXPECT_NO_THROW(fs::writeAtomically(file, contents));
        EXPECT_EQ(fs::readFile(file), contents);
    }
    // Must come before the join, which would otherwise wait for ever.
    saving = false;
    cleaner.join();
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"state.json"});
}

// Lines come whole up to the bound; a longer one is skipped as it is read, and a last line without
// its newline is told apart.
TEST(FileSystemTest, LineReaderSkipsOverlongLinesWithoutHoldingThem) {
    TemporaryDirectory temp;
    const stdfs::path file = temp / "lines";
    // 3 MiB against the reader's bound of 1 MiB, so both huge lines count as overlong.
    const std::string huge(3 << 20, 'x');  // longer than the reader's piece, too
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before it is opened for reading.
    std::ofstream(file) << "short\n\n" << huge << "\nlast but one\n" << huge << "\ntorn";
    fs::OpenedFile opened = fs::openRegularFile(file, O_RDONLY);
    ASSERT_EQ(opened.status, fs::OpenStatus::opened);
    fs::LineReader reader(opened.fd.get(), 1 << 20);
    using Kind = fs::LineReader::Kind;
    std::vector<std::pair<Kind, std::string>> lines;
    std::vector<std::uint64_t> offsets;
    // The torn line comes as a line of its own before the end is reported, so the loop collects it
    // too.
    for (auto line = reader.next(); line.kind != Kind::end; line = reader.next()) {
        lines.emplace_back(line.kind, std::string(line.text));
        offsets.push_back(line.offset);
    }
    EXPECT_EQ(lines, (std::vector<std::pair<Kind, std::string>>{{Kind::line, "short"},
                                                                  {Kind::line, ""},
                                                                  {Kind::overlong, ""},
                                                                  {Kind::line, "last but one"},
                                                                  {Kind::overlong, ""},
                                                                  {Kind::torn, "torn"}}));
    // The torn line holds 4 bytes and ends the file: it starts at 6291478 of 6291482. That only
    // comes out right if the bytes of skipped lines and their newlines are counted.
    EXPECT_EQ(offsets.back(), stdfs::file_size(file) - 4);
}

// Only a regular file opens: a FIFO without a reader neither blocks nor opens, a link is not followed.
TEST(FileSystemTest, OpensOnlyRegularFilesNeverBlocking) {
    TemporaryDirectory temp;
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    std::ofstream(temp / "target") << "x";
    stdfs::create_symlink(temp / "target", temp / "link");
    // A plain open of a FIFO waits for the other end, for a writer when reading and for a reader
    // when writing, so both directions are tried. O_CREAT must not change the answer for a name
    // that exists.
    for (const int flags : {O_RDONLY, O_RDWR, O_WRONLY | O_APPEND | O_CREAT}) {
        EXPECT_EQ(fs::openRegularFile(temp / "fifo", flags).status, fs::OpenStatus::notRegular) << flags;
        EXPECT_EQ(fs::openRegularFile(temp / "link", flags).status, fs::OpenStatus::notRegular) << flags;
        EXPECT_EQ(fs::openRegularFile(temp.path(), flags).status, fs::OpenStatus::notRegular) << flags;
    }
    EXPECT_EQ(fs::openRegularFile(temp / "missing", O_RDONLY).status, fs::OpenStatus::missing);
    EXPECT_EQ(fs::openRegularFile(temp / "target", O_RDONLY).status, fs::OpenStatus::opened);
    // Appending has no status to return, so the same refusal arrives as an exception.
    EXPECT_THROW(fs::appendToFile(temp / "fifo", "line\n"), std::system_error);
    EXPECT_EQ(fs::readFile(temp / "target"), "x");
}

}  // namespace
}  // namespace parlendo
