#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Bytes.h"
#include "support/Date.h"

// File operations with this program's rules: folders it creates are 0700, files 0600 (they may
// hold dictated text), and whole-file replacements are atomic.
namespace parlendo::fs {

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();
    int get() const { return fd_; }
    // The descriptor, no longer closed by this object.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Creates the folder and any missing parents with mode 0700; an existing folder is fine.
// Returns false on failure.
bool createPrivateDirectories(const std::filesystem::path& dir) noexcept;

// Creates an empty file with mode 0600 when none exists (never truncates). True when the file
// exists afterwards.
bool createFileIfMissing(const std::filesystem::path& file) noexcept;

// What tells one version of a file from another without reading it: its identity, size and
// change times (an atomic replacement is a new file, an edit in place moves the times).
struct Stamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const Stamp&) const = default;
};
// The file's stamp; one that does not exist (or cannot be looked at) when stat fails.
Stamp stamp(const std::filesystem::path& file) noexcept;

// Replaces the file's contents atomically: writes a temporary file in the same folder (0600),
// fsyncs it, renames it over the target and fsyncs the folder. Throws std::system_error on
// failure, leaving the old file intact. Answers the stamp of the file it renamed into place, taken
// from that file itself: a replacement by someone else right after the rename does not pass for it.
Stamp writeAtomically(const std::filesystem::path& file, std::string_view contents);

// What opening a file as a regular file found.
enum class OpenStatus { opened, missing, notRegular, failed };
struct OpenedFile {
    FileDescriptor fd;  // open only when status is opened
    OpenStatus status = OpenStatus::failed;
    int error = 0;  // errno of a failure
};
// Opens the file (flags as for open(2); with O_CREAT a new file is 0600) only when it is a regular
// file: a symbolic link in its place is not followed, and a FIFO or device neither blocks the call
// nor is opened. Anything but a regular file is notRegular.
OpenedFile openRegularFile(const std::filesystem::path& file, int flags) noexcept;

// Appends to the file (created 0600 when missing) without syncing it: once this returns, the
// bytes outlive a crash of the process. Meant for files of lines: when the file does not end in a
// newline (a line cut short by a crash), one is written first, so that the appended text starts a
// line of its own. A failed append is cut off again, so that the file never ends in part of one;
// throws std::system_error (ENXIO for a file that is not a regular file).
void appendToFile(const std::filesystem::path& file, std::string_view contents);

// Reads a file of lines in pieces: a line longer than the bound is skipped without being held
// whole, so that neither a huge line nor a huge file takes more memory than the bound.
class LineReader {
  public:
    enum class Kind {
        line,      // a whole line, without its newline
        overlong,  // a line longer than maxLineBytes; text is empty
        torn,      // the last line, without a newline (text is empty when it is overlong)
        end,
        failed,    // a read error
    };
    struct Line {
        Kind kind = Kind::end;
        std::string_view text;  // valid until the next call
        std::uint64_t offset = 0;  // where the line starts in the file
    };

    LineReader(int fd, std::size_t maxLineBytes) : fd_(fd), maxLineBytes_(maxLineBytes) {}
    Line next();

  private:
    bool fill();

    int fd_;
    std::size_t maxLineBytes_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0;  // file offset of buffer_[begin_]
    bool eof_ = false;
    bool failed_ = false;
};
// Flushes the file and its folder to the disk; false when the file cannot be opened or synced.
bool syncFile(const std::filesystem::path& file) noexcept;

// Removes the temporary files that saves of this file by writeAtomically left behind when their
// process died; those of saves still in progress, in any process, are kept. Failures are ignored.
void removeStaleTemporaries(const std::filesystem::path& file) noexcept;

// The whole file, or nothing when it cannot be read or is not a regular file.
std::optional<std::string> readFile(const std::filesystem::path& file) noexcept;
// The file's last maxBytes bytes (all of a shorter file), reading nothing before them; nothing
// when it cannot be read.
std::optional<std::string> readFileTail(const std::filesystem::path& file, std::size_t maxBytes) noexcept;

// Moves a damaged file aside as "<name>.corrupt-<yyyyMMdd'T'HHmmss'Z'>" (a number is added when
// that name is taken) and returns the new path; nothing when it could not be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, Date now) noexcept;
// As moveAside, but the file stays where it is too: the copy aside is a second name of the same
// file, so that the file can then be replaced atomically with no moment where neither exists.
std::optional<std::filesystem::path> keepCopyAside(const std::filesystem::path& file, Date now) noexcept;
// Removes the file's copies aside but the `keep` newest (by name, which orders them by time).
void removeOldCopiesAside(const std::filesystem::path& file, std::size_t keep) noexcept;

}  // namespace parlendo::fs
