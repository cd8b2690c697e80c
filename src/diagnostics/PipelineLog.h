#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/LogSite.h"
#include "diagnostics/PipelineLogContext.h"
#include "diagnostics/PipelineLogEntry.h"
#include "diagnostics/PipelineLogLevel.h"
#include "diagnostics/PipelineLogValue.h"
#include "platform/UserDefaults.h"
#include "support/Clock.h"

namespace parlendo {

// The process-wide diagnostics log: JSON lines buffered in memory and appended to
// <Application Support>/Parlendo/pipeline_logs/pipeline-<bundle id>.jsonl in batches, rotated by
// size through .1 to .3. Thread-safe: one mutex serialises every operation, file I/O included,
// so lines reach the file in the order their calls were admitted. Nothing is reported back:
// every operation is noexcept and swallows its failures.
//
// A call reads like
//   log_.info("pipeline.startRecording.begin", "pipeline", ctx, {{"chars", PipelineLogValue::integer(5)}},
//             "start(sessionId:trigger:)");
// and builds nothing when the entry is not admitted.
class PipelineLog {
  public:
    static constexpr std::string_view kDirectoryName = "pipeline_logs";
    static constexpr std::uintmax_t kMaxFileBytes = 2'000'000;
    static constexpr int kMaxRotations = 3;
    static constexpr std::size_t kFlushEntryThreshold = 25;
    static constexpr double kFlushIntervalSeconds = 3.0;
    static constexpr double kConfigRefreshIntervalSeconds = 5.0;
    static constexpr std::size_t kReadBackTailBytes = 1'000'000;

    static constexpr std::string_view kEnabledKey = "diagnosticsLoggingEnabled";
    static constexpr std::string_view kMinLevelKey = "diagnosticsMinLogLevel";

    // defaults: the standard domain, read directly for the two settings. applicationSupport: the
    // base folder under which "Parlendo" lives; absent means nothing is ever written.
    // bundleIdentifier: names the file and is the source of entries without a context; absent
    // means "unknown".
    PipelineLog(UserDefaults& defaults, const Clock& clock,
                std::optional<std::filesystem::path> applicationSupport,
                std::optional<std::string> bundleIdentifier);
    PipelineLog(const PipelineLog&) = delete;
    PipelineLog& operator=(const PipelineLog&) = delete;

    void log(std::string_view event, PipelineLogLevel level, std::string_view category,
             PipelineLogContextRef context, std::optional<std::string_view> message,
             PipelineLogFields metadata, LogSite site = SourceLocation::current()) noexcept;

    void debug(std::string_view event, std::string_view category, PipelineLogContextRef context,
               PipelineLogFields metadata = {}, LogSite site = SourceLocation::current()) noexcept {
        log(event, PipelineLogLevel::debug, category, context, std::nullopt, metadata, site);
    }
    void info(std::string_view event, std::string_view category, PipelineLogContextRef context,
              PipelineLogFields metadata = {}, LogSite site = SourceLocation::current()) noexcept {
        log(event, PipelineLogLevel::info, category, context, std::nullopt, metadata, site);
    }
    void warning(std::string_view event, std::string_view category, PipelineLogContextRef context,
                 PipelineLogFields metadata = {}, LogSite site = SourceLocation::current()) noexcept {
        log(event, PipelineLogLevel::warning, category, context, std::nullopt, metadata, site);
    }
    void error(std::string_view event, std::string_view category, PipelineLogContextRef context,
               PipelineLogFields metadata = {}, LogSite site = SourceLocation::current()) noexcept {
        log(event, PipelineLogLevel::error, category, context, std::nullopt, metadata, site);
    }

    // Writes the buffered lines now (force also creates a missing folder and file and runs the
    // rotation check when nothing is buffered).
    void flushBuffer(bool force) noexcept;
    void flush() noexcept { flushBuffer(true); }
    // Re-reads the two settings now.
    void reloadConfiguration() noexcept;
    // Discards the buffer and removes the log folder with everything in it.
    void clearLogs() noexcept;

    // Every non-hidden entry of the log folder, newest modification first (after a forced flush).
    std::vector<std::filesystem::path> logFileURLs() noexcept;
    // Decoded entries of every log file, newest first, at most limit.
    std::vector<PipelineLogEntry> recentEntries(std::size_t limit) noexcept;
    // The newest entries as JSON lines, oldest first, at most maxBytes in total.
    std::string exportJSONLines(std::size_t limit, std::int64_t maxBytes) noexcept;

    std::optional<std::filesystem::path> logDirectoryURL() const noexcept { return directory_; }
    // Letters, marks, digits, "-" and "_" are kept; every other scalar becomes "-".
    static std::string sanitizedFileComponent(std::string_view text);
    // Moves a file above kMaxFileBytes to .1 (shifting .1 and .2 up, dropping .3) and starts an
    // empty one. Errors are ignored.
    static void rotateIfNeeded(const std::filesystem::path& file) noexcept;

  private:
    void refreshConfigurationIfNeededLocked();
    bool readEnabled() const;
    PipelineLogLevel readMinLevel() const;
    void appendLineLocked(std::string_view event, PipelineLogLevel level, std::string_view category,
                          const PipelineLogContext* context, std::optional<std::string_view> message,
                          const PipelineLogFields& metadata, const LogSite& site);
    const std::string& timestampTextLocked(Date now);
    void flushBufferLocked(bool force);
    std::vector<std::filesystem::path> logFileURLsLocked();
    std::vector<PipelineLogEntry> recentEntriesLocked(std::size_t limit);

    UserDefaults& defaults_;
    const Clock& clock_;
    const std::optional<std::filesystem::path> directory_;
    const std::string sourceWithoutContext_;
    const std::string fileName_;

    std::mutex mutex_;
    std::vector<std::string> buffer_;  // encoded lines, each ending with a line feed
    double lastFlushUptime_;
    bool cachedEnabled_ = true;
    PipelineLogLevel cachedMinLevel_ = PipelineLogLevel::info;
    double lastConfigRefreshUptime_ = 0.0;
    // The text of the last whole second written, reused while the second lasts.
    double timestampSecond_ = std::numeric_limits<double>::quiet_NaN();
    std::string timestampText_;
};

}  // namespace parlendo
