#include "diagnostics/PipelineLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>

#include "diagnostics/PipelineLogJson.h"
#include "platform/FileSystem.h"
#include "support/Text.h"

namespace parlendo {
namespace {

using pipeline_log_json::optionalView;

constexpr std::string_view kUnknownBundle = "unknown";

// Milliseconds between two uptime readings, truncated toward zero; a product that is not finite
// or does not fit saturates instead of being converted with undefined behaviour.
std::int64_t elapsedMilliseconds(double from, double to) {
    const double ms = std::trunc((to - from) * 1000.0);
    if (std::isnan(ms)) return 0;
    if (ms >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (ms < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

// Appends every line with writev, which takes the place of one write per line at a fraction of
// the system calls; a short write continues where it stopped, an error abandons the rest.
void writeLines(int fd, const std::vector<std::string>& lines) {
    std::array<iovec, 64> iov{};
    std::size_t next = 0;    // first line not yet fully written
    std::size_t offset = 0;  // bytes of that line already written
    while (next < lines.size()) {
        std::size_t count = 0;
        for (std::size_t i = next; i < lines.size() && count < iov.size(); ++i, ++count) {
            const std::size_t skip = i == next ? offset : 0;
            iov[count].iov_base = const_cast<char*>(lines[i].data() + skip);
            iov[count].iov_len = lines[i].size() - skip;
        }
        const ssize_t written = ::writev(fd, iov.data(), static_cast<int>(count));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        auto remaining = static_cast<std::size_t>(written);
        while (remaining > 0) {
            const std::size_t left = lines[next].size() - offset;
            if (remaining < left) {
                offset += remaining;
                break;
            }
            remaining -= left;
            ++next;
            offset = 0;
        }
    }
}

// True when the file's last byte is not a line feed: a write was cut short (a crash, a full disk),
// or someone else wrote there.
bool endsMidLine(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size == 0) return false;
    char last = '\n';
    return ::pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n';
}

void appendLinesToFile(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    // A partial last line is ended first, so that it stays one damaged line of its own instead
    // of swallowing the first entry written after it.
    if (endsMidLine(fd)) writeLines(fd, {std::string("\n")});
    writeLines(fd, lines);
    ::close(fd);  // a close error changes nothing: the lines are discarded either way
}

}  // namespace

PipelineLog::PipelineLog(UserDefaults& defaults, const Clock& clock,
                         std::optional<std::filesystem::path> applicationSupport,
                         std::optional<std::string> bundleIdentifier)
    : defaults_(defaults),
      clock_(clock),
      directory_(applicationSupport ? std::optional(*applicationSupport / "Parlendo" / kDirectoryName)
                                    : std::nullopt),
      sourceWithoutContext_(bundleIdentifier.value_or(std::string(kUnknownBundle))),
      fileName_("pipeline-" + sanitizedFileComponent(sourceWithoutContext_) + ".jsonl"),
      lastFlushUptime_(clock.uptime()) {
    buffer_.reserve(kFlushEntryThreshold);
}

void PipelineLog::log(std::string_view event, PipelineLogLevel level, std::string_view category,
                      PipelineLogContextRef context, std::optional<std::string_view> message,
                      PipelineLogFields metadata, LogSite site) noexcept {
    try {
        std::lock_guard lock(mutex_);
        refreshConfigurationIfNeededLocked();
        if (!cachedEnabled_ || level < cachedMinLevel_) return;
        appendLineLocked(event, level, category, context.get(), message, metadata, site);
        if (buffer_.size() >= kFlushEntryThreshold ||
            clock_.uptime() - lastFlushUptime_ >= kFlushIntervalSeconds) {
            flushBufferLocked(false);
        }
    } catch (...) {
        // Logging never fails for the caller; an entry that could not be built is lost.
    }
}

void PipelineLog::refreshConfigurationIfNeededLocked() {
    const double uptime = clock_.uptime();
    if (uptime - lastConfigRefreshUptime_ < kConfigRefreshIntervalSeconds) return;
    lastConfigRefreshUptime_ = uptime;
    cachedEnabled_ = readEnabled();
    cachedMinLevel_ = readMinLevel();
}

bool PipelineLog::readEnabled() const {
    // Absent means on; a stored value converts as a Boolean.
    return !defaults_.object(kEnabledKey) || defaults_.boolValue(kEnabledKey);
}

PipelineLogLevel PipelineLog::readMinLevel() const {
    const auto name = defaults_.stringValue(kMinLevelKey);
    const auto level = name ? pipelineLogLevelFromRawValue(*name) : std::nullopt;
    return level.value_or(PipelineLogLevel::info);
}

void PipelineLog::appendLineLocked(std::string_view event, PipelineLogLevel level, std::string_view category,
                                   const PipelineLogContext* context, std::optional<std::string_view> message,
                                   const PipelineLogFields& metadata, const LogSite& site) {
    const double uptime = clock_.uptime();
    const Uuid id = Uuid::random();
    const std::string& timestamp = timestampTextLocked(clock_.now());
    const std::string_view source =
        context != nullptr ? std::string_view(context->source) : sourceWithoutContext_;

    std::string line;
    // Room for the members' names, two UUIDs, the timestamp and the numbers, plus the texts with
    // an eighth more for escapes, so that one allocation usually holds the whole line.
    std::size_t texts = source.size() + category.size() + event.size() + message.value_or("").size() +
                        LogSite::kFilePrefix.size() + site.fileName().size() + site.function().size() +
                        metadata.textSize() + metadata.count() * 32;
    if (context != nullptr) {
        texts += optionalView(context->hostBundleId).value_or("").size() +
                 optionalView(context->formatId).value_or("").size();
    }
    line.reserve(texts + texts / 8 + 300);

    pipeline_log_json::appendHead(
        line,
        {id, timestamp, level, source, category, event, message, context ? &context->sessionId : nullptr,
         context ? std::optional(elapsedMilliseconds(context->startUptime, uptime)) : std::nullopt,
         context ? optionalView(context->hostBundleId) : std::nullopt,
         context ? optionalView(context->formatId) : std::nullopt});
    bool first = true;
    bool encodable = true;
    metadata.forEach([&](std::string_view key, const PipelineLogValue& value) {
        encodable = encodable && pipeline_log_json::appendMetadataMember(line, first, key, value);
        first = false;
    });
    if (!encodable) return;  // a non-finite double: the entry has no JSON form and is dropped
    pipeline_log_json::appendTail(line, LogSite::kFilePrefix, site.fileName(), site.function(), site.line());
    line.push_back('\n');
    buffer_.push_back(std::move(line));
}

const std::string& PipelineLog::timestampTextLocked(Date now) {
    const double second = std::floor(now.secondsSinceReference);
    if (second != timestampSecond_) {
        timestampText_ = iso8601WholeSeconds(now);
        timestampSecond_ = second;
    }
    return timestampText_;
}

void PipelineLog::flushBuffer(bool force) noexcept {
    try {
        std::lock_guard lock(mutex_);
        flushBufferLocked(force);
    } catch (...) {
    }
}

void PipelineLog::flushBufferLocked(bool force) {
    if (buffer_.empty() && !force) return;
    if (directory_) {
        fs::createPrivateDirectories(*directory_);
        const std::filesystem::path file = *directory_ / fileName_;
        fs::createFileIfMissing(file);
        appendLinesToFile(file, buffer_);
        rotateIfNeeded(file);
    }
    buffer_.clear();  // written or not (no folder, no file), these lines are done with
    lastFlushUptime_ = clock_.uptime();
}

void PipelineLog::reloadConfiguration() noexcept {
    try {
        std::lock_guard lock(mutex_);
        // Unlike the periodic refresh, the time is set only once the reads are done.
        lastConfigRefreshUptime_ = 0.0;
        cachedEnabled_ = readEnabled();
        cachedMinLevel_ = readMinLevel();
        lastConfigRefreshUptime_ = clock_.uptime();
    } catch (...) {
    }
}

std::string PipelineLog::sanitizedFileComponent(std::string_view text) {
    std::u32string scalars = text::toUtf32(text);
    for (char32_t& c : scalars) {
        if (!text::isAlphanumeric(c) && c != U'-' && c != U'_') c = U'-';
    }
    return text::toUtf8(scalars);
}

void PipelineLog::rotateIfNeeded(const std::filesystem::path& file) noexcept {
    try {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(file, ec);
        if (ec || size <= kMaxFileBytes) return;
        const auto rotated = [&file](int n) {
            std::filesystem::path path = file;
            path += "." + std::to_string(n);
            return path;
        };
        std::filesystem::remove(rotated(kMaxRotations), ec);
        for (int n = kMaxRotations - 1; n >= 1; --n) {
            if (std::filesystem::exists(rotated(n), ec))
                std::filesystem::rename(rotated(n), rotated(n + 1), ec);
        }
        std::filesystem::remove(rotated(1), ec);
        std::filesystem::rename(file, rotated(1), ec);
        // Only when the move succeeded: a file still in place is never truncated.
        fs::createFileIfMissing(file);
    } catch (...) {
    }
}

}  // namespace parlendo
