#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/Bytes.h"
#include "support/Date.h"

// File operations with this program's rules: folders it creates are 0700, files 0600 (they may
// hold dictated text), and whole-file replacements are atomic.
namespace parlendo::fs {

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

// Appends to the file (created 0600 when missing) without syncing it: once this returns, the
// bytes outlive a crash of the process. A failed append is cut off again, so that the file never
// ends in part of one; throws std::system_error.
void appendToFile(const std::filesystem::path& file, std::string_view contents);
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

}  // namespace parlendo::fs
