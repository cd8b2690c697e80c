// The read-back and maintenance operations of PipelineLog.
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "diagnostics/PipelineLog.h"
#include "platform/FileSystem.h"
#include "support/Error.h"

namespace parlendo {
namespace {

constexpr std::size_t kMaxReservedEntries = 512;
constexpr std::size_t kMaxReservedExportLines = 256;

// The content modification date, or the distant past when it cannot be read.
Date modificationDate(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return Date::distantPast();
    return Date::fromUnix(static_cast<double>(status.st_mtim.tv_sec) +
                          static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
}

// Decodes the lines of one file's tail into entries. Each line stands alone: one that does not
// decode (the partial first line after a cut, a line cut inside a character, a line with an
// invalid UTF-8 byte, which the JSON decoder rejects) is skipped, and the lines around it are read.
void collectEntries(std::string_view contents, std::vector<PipelineLogEntry>& entries) {
    while (!contents.empty()) {
        const std::size_t end = std::min(contents.find('\n'), contents.size());
        const std::string_view line = contents.substr(0, end);
        contents.remove_prefix(std::min(end + 1, contents.size()));
        if (line.empty()) continue;
        try {
            entries.push_back(PipelineLogEntry::decodeJson(line));
        } catch (const DecodingError&) {
        }
    }
}

}  // namespace

void PipelineLog::clearLogs() noexcept {
    try {
        std::lock_guard lock(mutex_);
        buffer_.clear();
        if (!directory_) return;
        std::error_code ec;
        std::filesystem::remove_all(*directory_, ec);
    } catch (...) {
    }
}

std::vector<std::filesystem::path> PipelineLog::logFileURLs() noexcept {
    try {
        std::lock_guard lock(mutex_);
        return logFileURLsLocked();
    } catch (...) {
        return {};
    }
}

std::vector<std::filesystem::path> PipelineLog::logFileURLsLocked() {
    flushBufferLocked(true);
    if (!directory_) return {};
    std::vector<std::pair<std::filesystem::path, Date>> listed;
    std::error_code ec;
    std::filesystem::directory_iterator it(*directory_, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        if (path.filename().native().starts_with('.')) continue;  // hidden
        listed.emplace_back(path, modificationDate(path));
    }
    if (ec) return {};
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::filesystem::path> urls;
    urls.reserve(listed.size());
    for (auto& [path, date] : listed) urls.push_back(std::move(path));
    return urls;
}

std::vector<PipelineLogEntry> PipelineLog::recentEntries(std::size_t limit) noexcept {
    try {
        std::lock_guard lock(mutex_);
        return recentEntriesLocked(limit);
    } catch (...) {
        return {};
    }
}

std::vector<PipelineLogEntry> PipelineLog::recentEntriesLocked(std::size_t limit) {
    flushBufferLocked(true);
    const std::vector<std::filesystem::path> urls = logFileURLsLocked();
    if (urls.empty()) return {};
    std::vector<PipelineLogEntry> entries;
    entries.reserve(std::min(limit, kMaxReservedEntries));
    for (const auto& url : urls) {
        // Only the tail is ever decoded, so only the tail is read: a large stray file in the folder
        // costs no more than a log file.
        if (const auto contents = fs::readFileTail(url, kReadBackTailBytes))
            collectEntries(*contents, entries);
    }
    // Whole-second timestamps tie often; the stable sort keeps newest file first, then file order.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const PipelineLogEntry& a, const PipelineLogEntry& b) { return a.timestamp > b.timestamp; });
    if (limit < entries.size())
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(limit), entries.end());
    return entries;
}

std::string PipelineLog::exportJSONLines(std::size_t limit, std::int64_t maxBytes) noexcept {
    try {
        std::lock_guard lock(mutex_);
        const std::vector<PipelineLogEntry> entries = recentEntriesLocked(limit);
        if (entries.empty()) return {};
        std::vector<std::string> kept;
        kept.reserve(std::min(entries.size(), kMaxReservedExportLines));
        std::int64_t total = 0;
        for (const auto& entry : entries) {
            auto line = entry.encodeJson();
            if (!line) continue;
            line->push_back('\n');
            const auto size = static_cast<std::int64_t>(line->size());
            // The newest entry that does not fit ends the export, even if older, shorter ones would.
            if (total + size > maxBytes) break;
            total += size;
            kept.push_back(std::move(*line));
        }
        std::string result;
        result.reserve(static_cast<std::size_t>(total));
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) result += *it;
        return result;
    } catch (...) {
        return {};
    }
}

}  // namespace parlendo
