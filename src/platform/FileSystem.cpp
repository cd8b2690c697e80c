#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>
#include <string>
#include <system_error>
#include <utility>

namespace parlendo::fs {
namespace {

constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

bool isDirectory(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, std::string_view contents) {
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void throwErrno(int error, const std::string& what, const std::filesystem::path& file) {
    throw std::system_error(error, std::generic_category(), what + " " + file.string());
}

// Flushes the folder's entry list, so that a rename into it survives a crash.
void syncDirectory(const std::filesystem::path& dir) {
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename has already happened; a folder that cannot be synced still holds the new file.
    if (fd.get() >= 0) ::fsync(fd.get());
}

// "yyyyMMdd'T'HHmmss'Z'" in UTC.
std::string compactTimestamp(Date now) {
    std::string iso = iso8601WholeSeconds(now);
    std::erase_if(iso, [](char c) { return c == '-' || c == ':'; });
    return iso;
}

// Renames without replacing an existing target. False with errno EEXIST when the target exists.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target too.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// Temporary files of a save are ".<name>.tmp-" and six random characters, in the file's folder.
constexpr std::size_t kTemporarySuffixLength = 6;

std::string temporaryPrefix(const std::filesystem::path& file) {
    return "." + file.filename().string() + ".tmp-";
}

// A locked temporary file for a save of file, named ".<name>.tmp-XXXXXX" in its folder; path is set
// to its name. The lock tells removeStaleTemporaries that the save is in progress.
FileDescriptor lockedTemporary(const std::filesystem::path& file, std::string& path) {
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
    // A start of this program may remove the file before it is locked; another one is made then.
    constexpr int kMaxAttempts = 8;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // mkostemp makes the name unique per call, also between threads and processes.
        path = (dir / (temporaryPrefix(file) + std::string(kTemporarySuffixLength, 'X'))).string();
        FileDescriptor fd(::mkostemp(path.data(), O_CLOEXEC));
        if (fd.get() < 0) throwErrno(errno, "cannot create a temporary file for", file);
        struct stat st {};
        if (::flock(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &st) != 0) {
            const int error = errno;
            ::unlink(path.c_str());
            throwErrno(error, "cannot lock a temporary file for", file);
        }
        if (st.st_nlink > 0) return fd;
    }
    throwErrno(ENOENT, "cannot keep a temporary file for", file);
}

Stamp stampOf(const struct stat& st) {
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return {.exists = true,
            .device = st.st_dev,
            .inode = st.st_ino,
            .size = st.st_size,
            .modifiedNs = nanoseconds(st.st_mtim),
            .changedNs = nanoseconds(st.st_ctim)};
}

constexpr std::string_view kCopyAsideInfix = ".corrupt-";

// The name for a copy aside of file, attempt 1 and up.
std::filesystem::path copyAsideName(const std::filesystem::path& file, const std::string& stamp, int attempt) {
    const std::string base = file.filename().string() + std::string(kCopyAsideInfix) + stamp;
    return file.parent_path() / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
}

// Puts the file under the first free copy-aside name with place (a rename or a second link, both
// of which fail on an existing target).
std::optional<std::filesystem::path> putAside(const std::filesystem::path& file, Date now,
                                              bool (*place)(const std::filesystem::path&,
                                                            const std::filesystem::path&)) noexcept {
    try {
        const std::string stamp = compactTimestamp(now);
        constexpr int kMaxAttempts = 1000;
        for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
            const std::filesystem::path target = copyAsideName(file, stamp, attempt);
            if (place(file, target)) {
                syncDirectory(file.has_parent_path() ? file.parent_path() : ".");
                return target;
            }
            if (errno != EEXIST) return std::nullopt;
        }
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

bool linkTo(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::link(from.c_str(), to.c_str()) == 0;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

bool createPrivateDirectories(const std::filesystem::path& dir) noexcept {
    if (dir.empty()) return false;
    try {
        std::filesystem::path current;
        for (const auto& part : dir) {
            current /= part;
            if (::mkdir(current.c_str(), kPrivateDirectoryMode) == 0) {
                // mkdir's mode is filtered by the umask; set it exactly.
                ::chmod(current.c_str(), kPrivateDirectoryMode);
            } else if (errno != EEXIST || !isDirectory(current)) {
                return false;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool createFileIfMissing(const std::filesystem::path& file) noexcept {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode));
    if (fd.get() >= 0) {
        ::fchmod(fd.get(), kPrivateFileMode);
        return true;
    }
    struct stat st {};
    return errno == EEXIST && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Stamp writeAtomically(const std::filesystem::path& file, std::string_view contents) {
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
    std::string temp;
    FileDescriptor fd = lockedTemporary(file, temp);
    const auto fail = [&](const char* what) {
        const int error = errno;
        ::unlink(temp.c_str());
        throwErrno(error, what, file);
    };
    if (::fchmod(fd.get(), kPrivateFileMode) != 0) fail("cannot set the mode of");
    if (!writeAll(fd.get(), contents)) fail("cannot write");
    if (::fsync(fd.get()) != 0) fail("cannot sync");
    // Renamed while still locked, so that no start of this program takes it for a leftover; what
    // close could report, fsync has reported already.
    if (::rename(temp.c_str(), file.c_str()) != 0) fail("cannot replace");
    // The rename changed the file's change time: its stamp is taken after it, from the file itself.
    struct stat st {};
    const bool stamped = ::fstat(fd.get(), &st) == 0;
    syncDirectory(dir);
    return stamped ? stampOf(st) : Stamp{};
}

OpenedFile openRegularFile(const std::filesystem::path& file, int flags) noexcept {
    OpenedFile opened;
    // O_NONBLOCK: opening a FIFO would otherwise wait for its other end, which may never come.
    FileDescriptor fd(::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kPrivateFileMode));
    if (fd.get() < 0) {
        opened.error = errno;
        switch (opened.error) {
            case ENOENT:
                opened.status = OpenStatus::missing;
                break;
            case ELOOP:   // a symbolic link
            case ENXIO:   // a FIFO without a reader, a device without its driver
            case EISDIR:
            case EWOULDBLOCK:
                opened.status = OpenStatus::notRegular;
                break;
            default:
                opened.status = OpenStatus::failed;
                break;
        }
        return opened;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        opened.error = errno;
        return opened;
    }
    if (!S_ISREG(st.st_mode)) {
        opened.status = OpenStatus::notRegular;
        opened.error = ENXIO;
        return opened;
    }
    // Reads and writes of a regular file never wait anyway; the flag only mattered for the open.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    opened.fd = std::move(fd);
    opened.status = OpenStatus::opened;
    return opened;
}

void appendToFile(const std::filesystem::path& file, std::string_view contents) {
    OpenedFile opened = openRegularFile(file, O_RDWR | O_APPEND | O_CREAT);
    if (opened.status != OpenStatus::opened) throwErrno(opened.error, "cannot open", file);
    const int fd = opened.fd.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) throwErrno(errno, "cannot look at", file);
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) last = '\n';
    const bool torn = last != '\n';
    if ((torn && !writeAll(fd, "\n")) || !writeAll(fd, contents)) {
        const int error = errno;
        // Should the cut fail too, the reader skips the line that does not end.
        [[maybe_unused]] const int cut = ::ftruncate(fd, st.st_size);
        throwErrno(error, "cannot append to", file);
    }
}

LineReader::Line LineReader::next() {
    // Bytes of an overlong line are dropped as they come; only its start offset is kept.
    bool overlong = false;
    std::uint64_t start = offset_;
    std::size_t scanned = 0;  // bytes of the current line already looked at
    while (true) {
        const char* from = buffer_.data() + begin_ + scanned;
        const std::size_t unscanned = end_ - begin_ - scanned;
        // memchr must not see the null of a buffer not yet filled, even for no bytes.
        const void* newline = unscanned > 0 ? std::memchr(from, '\n', unscanned) : nullptr;
        if (newline != nullptr) {
            const auto length = static_cast<std::size_t>(static_cast<const char*>(newline) - (buffer_.data() + begin_));
            Line line{.kind = overlong ? Kind::overlong : Kind::line,
                      .text = overlong ? std::string_view() : std::string_view(buffer_.data() + begin_, length),
                      .offset = start};
            begin_ += length + 1;
            offset_ += length + 1;
            return line;
        }
        scanned = end_ - begin_;
        if (scanned > maxLineBytes_) {
            overlong = true;
            offset_ += scanned;
            begin_ = end_;
            scanned = 0;
        }
        if (eof_ || failed_) {
            if (failed_) return Line{.kind = Kind::failed, .text = {}, .offset = start};
            if (scanned == 0 && !overlong) return Line{.kind = Kind::end, .text = {}, .offset = start};
            Line line{.kind = Kind::torn,
                      .text = overlong ? std::string_view() : std::string_view(buffer_.data() + begin_, scanned),
                      .offset = start};
            offset_ += scanned;
            begin_ = end_;
            return line;
        }
        fill();
    }
}

bool LineReader::fill() {
    constexpr std::size_t kChunk = 1 << 20;
    // What is still unread moves to the front; the buffer grows only while a line needs it.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.size() < end_ + kChunk) buffer_.resize(end_ + kChunk);
    while (true) {
        const ssize_t n = ::read(fd_, buffer_.data() + end_, kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed_ = true;
            return false;
        }
        if (n == 0) eof_ = true;
        end_ += static_cast<std::size_t>(n);
        return n > 0;
    }
}

bool syncFile(const std::filesystem::path& file) noexcept {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) return false;
    syncDirectory(file.has_parent_path() ? file.parent_path() : ".");
    return true;
}

Stamp stamp(const std::filesystem::path& file) noexcept {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    return stampOf(st);
}

void removeStaleTemporaries(const std::filesystem::path& file) noexcept {
    try {
        const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
        const std::string prefix = temporaryPrefix(file);
        std::error_code error;
        for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.size() != prefix.size() + kTemporarySuffixLength || !name.starts_with(prefix)) continue;
            // A save in progress holds its lock; one whose process died holds none.
            FileDescriptor fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat st {};
            if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(it->path().c_str());
        }
    } catch (...) {
        // Left for the next start.
    }
}

std::optional<std::string> readFile(const std::filesystem::path& file) noexcept {
    return readFileTail(file, std::string::npos);
}

std::optional<std::string> readFileTail(const std::filesystem::path& file, std::size_t maxBytes) noexcept {
    try {
        // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
        FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) return std::nullopt;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        const auto size = static_cast<std::size_t>(st.st_size);
        if (size > maxBytes && ::lseek(fd.get(), static_cast<off_t>(size - maxBytes), SEEK_SET) < 0) {
            return std::nullopt;
        }
        std::string contents;
        contents.reserve(std::min(size, maxBytes));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (n == 0) break;
            contents.append(buffer, static_cast<std::size_t>(n));
        }
        // A file that grew while it was read keeps only its last maxBytes all the same.
        if (contents.size() > maxBytes) contents.erase(0, contents.size() - maxBytes);
        return contents;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, Date now) noexcept {
    return putAside(file, now, renameNoReplace);
}

std::optional<std::filesystem::path> keepCopyAside(const std::filesystem::path& file, Date now) noexcept {
    return putAside(file, now, linkTo);
}

void removeOldCopiesAside(const std::filesystem::path& file, std::size_t keep) noexcept {
    try {
        const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
        const std::string prefix = file.filename().string() + std::string(kCopyAsideInfix);
        // (time, attempt, name): a name with "-<attempt>" was made after the one without in the same second.
        std::vector<std::tuple<std::string, long, std::filesystem::path>> copies;
        std::error_code error;
        for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with(prefix)) continue;
            const std::string rest = name.substr(prefix.size());
            const std::size_t dash = rest.find('-');
            const long attempt = dash == std::string::npos ? 1 : std::strtol(rest.c_str() + dash + 1, nullptr, 10);
            copies.emplace_back(rest.substr(0, dash), attempt, it->path());
        }
        if (copies.size() <= keep) return;
        std::sort(copies.begin(), copies.end());
        for (std::size_t i = 0; i + keep < copies.size(); ++i) ::unlink(std::get<2>(copies[i]).c_str());
    } catch (...) {
        // Left for the next time.
    }
}

}  // namespace parlendo::fs
