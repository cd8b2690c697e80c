#include <algorithm>
#include <exception>
#include <set>

#include "platform/FileSystem.h"
#include "storage/SharedStorage.h"
#include "storage/StorageError.h"

namespace parlendo {
namespace {

void requireEncodable(const TranscriptionEntry& entry) {
    std::string scratch;
    if (!entry.appendJson(scratch)) {
        throw StorageError(StorageError::Kind::encodingFailed, "A clip holds text that cannot be saved.");
    }
}

}  // namespace

SharedStorage::~SharedStorage() {
    {
        std::lock_guard lock(mutex_);
        history_.stopping = true;
    }
    historyChanged_.notify_all();
    if (historyWriter_.joinable()) historyWriter_.join();
}

std::filesystem::path SharedStorage::historyFileLocked() const {
    if (!containerURL_) {
        throw StorageError(StorageError::Kind::noContainer,
                           "There is no Application Support folder to keep the clip history in.");
    }
    return *containerURL_ / kHistoryFileName;
}

std::vector<TranscriptionEntry> SharedStorage::readHistoryLocked() {
    if (!containerURL_) return {};
    const std::filesystem::path file = *containerURL_ / kHistoryFileName;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return {};
    const std::optional<std::string> text = fs::readFile(file);
    if (!text) throw StorageError(StorageError::Kind::readFailed, "The clip history file could not be read.");
    return TranscriptionEntry::decodeList(*text, clock_.now());
}

const std::vector<TranscriptionEntry>& SharedStorage::historyLocked() {
    // While a change waits to be saved, the list is newer than the file.
    if (history_.dirty || history_.writing) return *history_.entries;
    const fs::Stamp stamp = containerURL_ ? fs::stamp(*containerURL_ / kHistoryFileName) : fs::Stamp{};
    if (history_.entries && stamp == history_.stamp) return *history_.entries;
    // Taken before the read: a change in between makes the next operation read again.
    history_.entries.reset();
    history_.entries = std::make_shared<std::vector<TranscriptionEntry>>(readHistoryLocked());
    history_.stamp = stamp;
    return *history_.entries;
}

std::vector<TranscriptionEntry>& SharedStorage::mutableHistoryLocked() {
    historyLocked();
    if (history_.entries.use_count() > 1) {
        history_.entries = std::make_shared<std::vector<TranscriptionEntry>>(*history_.entries);
    }
    return *history_.entries;
}

void SharedStorage::saveHistoryLater() {
    history_.dirty = true;
    if (!historyWriter_.joinable()) historyWriter_ = std::thread([this] { runHistoryWriter(); });
    historyChanged_.notify_all();
}

void SharedStorage::runHistoryWriter() {
    std::unique_lock lock(mutex_);
    while (true) {
        historyChanged_.wait(lock, [this] { return history_.dirty || history_.stopping; });
        if (!history_.dirty) return;
        historyChanged_.wait_for(lock, historySaveDelay_,
                                 [this] { return history_.stopping || history_.flushing > 0; });
        std::shared_ptr<const std::vector<TranscriptionEntry>> entries = history_.entries;
        const std::filesystem::path file = *containerURL_ / kHistoryFileName;
        history_.dirty = false;
        history_.writing = true;
        lock.unlock();
        std::optional<std::string> failure;
        try {
            // Every clip was checked on its way in, so the list encodes.
            const std::optional<std::string> text = TranscriptionEntry::encodeList(*entries);
            // Through a temporary file and a rename: a crash or a full disk never leaves a
            // truncated history, and a reader never sees a partial file.
            fs::writeAtomically(file, text.value());
        } catch (const std::exception& error) {
            failure = std::string("The clip history could not be saved: ") + error.what();
        }
        entries.reset();
        // Told while the save still counts as under way: whoever waits for the save (a flush, the
        // clearing of the history) finds the failure logged.
        if (failure) {
            log_.log("storage.history.saveFailed", PipelineLogLevel::warning, "persistence", std::nullopt,
                     *failure, {}, LogSite("saveHistory()"));
        }
        lock.lock();
        history_.writing = false;
        // A failed save shows as it would have before the change: as the file still has it. A
        // newer change still to be saved holds this one too.
        if (failure && !history_.dirty) history_.entries.reset();
        if (!failure && !history_.dirty) history_.stamp = fs::stamp(file);
        historyChanged_.notify_all();
    }
}

void SharedStorage::waitForHistorySavesLocked(std::unique_lock<std::mutex>& lock) {
    ++history_.flushing;
    historyChanged_.notify_all();
    historyChanged_.wait(lock, [this] { return !history_.dirty && !history_.writing; });
    --history_.flushing;
}

void SharedStorage::flushHistory() {
    std::unique_lock lock(mutex_);
    waitForHistorySavesLocked(lock);
}

std::vector<TranscriptionEntry> SharedStorage::loadHistory() {
    std::lock_guard lock(mutex_);
    return historyLocked();
}

void SharedStorage::addHistoryEntry(const TranscriptionEntry& entry) {
    std::optional<std::filesystem::path> movedAside;
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        try {
            addHistoryEntryLocked(entry, movedAside);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (movedAside) {
        log_.log("storage.history.movedAside", PipelineLogLevel::warning, "persistence", std::nullopt,
                 "The clip history file could not be decoded; it was moved aside and a new history started",
                 {{"movedTo", PipelineLogValue::string(movedAside->filename().string())}},
                 LogSite("addHistoryEntry(_:)"));
    }
    if (failure) std::rethrow_exception(failure);
}

void SharedStorage::addHistoryEntryLocked(const TranscriptionEntry& entry,
                                          std::optional<std::filesystem::path>& movedAside) {
    const std::filesystem::path file = historyFileLocked();
    try {
        historyLocked();
    } catch (const DecodingError&) {
        // Keeping the damaged file in place would fail every later add, losing each dictation from
        // the history for good; it is kept beside, never deleted.
        movedAside = fs::moveAside(file, clock_.now());
        if (!movedAside) throw;
        history_.entries = std::make_shared<std::vector<TranscriptionEntry>>();
        history_.stamp = fs::stamp(file);
    }
    requireEncodable(entry);
    std::vector<TranscriptionEntry>& entries = mutableHistoryLocked();
    if (entries.size() >= kHistoryLimit) entries.resize(kHistoryLimit - 1);
    entries.insert(entries.begin(), entry);
    saveHistoryLater();
}

void SharedStorage::deleteHistoryEntry(const Uuid& id) {
    std::lock_guard lock(mutex_);
    std::vector<TranscriptionEntry>& entries = mutableHistoryLocked();
    historyFileLocked();
    std::erase_if(entries, [&](const TranscriptionEntry& entry) { return entry.id == id; });
    saveHistoryLater();
}

void SharedStorage::updateHistoryEntry(const TranscriptionEntry& entry) {
    std::lock_guard lock(mutex_);
    const std::vector<TranscriptionEntry>& entries = historyLocked();
    const auto sameId = [&](const TranscriptionEntry& existing) { return existing.id == entry.id; };
    if (std::none_of(entries.begin(), entries.end(), sameId)) return;
    requireEncodable(entry);
    std::vector<TranscriptionEntry>& changed = mutableHistoryLocked();
    *std::find_if(changed.begin(), changed.end(), sameId) = entry;
    saveHistoryLater();
}

std::vector<TranscriptionEntry> SharedStorage::mergeAccountHistory() {
    std::lock_guard lock(mutex_);
    std::vector<TranscriptionEntry> merged = historyLocked();
    std::vector<TranscriptionEntry> account = accountHistoryEntriesLocked();
    if (merged.empty()) return account;
    if (account.empty()) return merged;
    std::set<std::string> seen;
    for (const TranscriptionEntry& local : merged) seen.insert(local.id.lower());
    for (TranscriptionEntry& entry : account) {
        if (seen.insert(entry.id.lower()).second) merged.push_back(std::move(entry));
    }
    std::stable_sort(merged.begin(), merged.end(), TranscriptionEntry::comesBefore);
    if (merged.size() > kHistoryLimit) merged.resize(kHistoryLimit);
    return merged;
}

void SharedStorage::clearHistory() {
    std::unique_lock lock(mutex_);
    const std::filesystem::path file = historyFileLocked();
    // A file still to be created by a pending save exists for the clear, as it would had the save
    // been made at once.
    waitForHistorySavesLocked(lock);
    std::error_code error;
    if (!std::filesystem::remove(file, error)) {
        const std::string reason = error ? error.message() : "there is no such file";
        throw StorageError(StorageError::Kind::removeFailed,
                           "The clip history could not be removed: " + reason);
    }
    history_.entries.reset();
}

}  // namespace parlendo
