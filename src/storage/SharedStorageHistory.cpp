#include <algorithm>
#include <exception>
#include <set>
#include <system_error>

#include "platform/FileSystem.h"
#include "storage/SharedStorage.h"
#include "storage/StorageError.h"

namespace parlendo {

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

void SharedStorage::writeHistoryLocked(const std::vector<TranscriptionEntry>& entries) {
    const std::optional<std::string> text = TranscriptionEntry::encodeList(entries);
    if (!text) {
        throw StorageError(StorageError::Kind::encodingFailed, "A clip holds text that cannot be saved.");
    }
    const std::filesystem::path file = historyFileLocked();
    try {
        // Through a temporary file and a rename: a crash or a full disk never leaves a truncated
        // history, and readers outside the storage never see a partial file.
        fs::writeAtomically(file, *text);
    } catch (const std::system_error& error) {
        throw StorageError(StorageError::Kind::writeFailed,
                           std::string("The clip history could not be saved: ") + error.what());
    }
}

std::vector<TranscriptionEntry> SharedStorage::loadHistory() {
    std::lock_guard lock(mutex_);
    return readHistoryLocked();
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
    std::vector<TranscriptionEntry> old;
    try {
        old = readHistoryLocked();
    } catch (const DecodingError&) {
        // Keeping the damaged file in place would fail every later add, losing each dictation from
        // the history for good; it is kept beside, never deleted.
        movedAside = fs::moveAside(historyFileLocked(), clock_.now());
        if (!movedAside) throw;
    }
    std::vector<TranscriptionEntry> entries;
    entries.reserve(std::min(old.size() + 1, kHistoryLimit));
    entries.push_back(entry);
    const std::size_t kept = std::min(old.size(), kHistoryLimit - 1);
    std::move(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(kept), std::back_inserter(entries));
    writeHistoryLocked(entries);
}

void SharedStorage::deleteHistoryEntry(const Uuid& id) {
    std::lock_guard lock(mutex_);
    std::vector<TranscriptionEntry> entries = readHistoryLocked();
    std::erase_if(entries, [&](const TranscriptionEntry& entry) { return entry.id == id; });
    writeHistoryLocked(entries);
}

void SharedStorage::updateHistoryEntry(const TranscriptionEntry& entry) {
    std::lock_guard lock(mutex_);
    std::vector<TranscriptionEntry> entries = readHistoryLocked();
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const TranscriptionEntry& existing) { return existing.id == entry.id; });
    if (found == entries.end()) return;
    *found = entry;
    writeHistoryLocked(entries);
}

std::vector<TranscriptionEntry> SharedStorage::mergeAccountHistory() {
    std::lock_guard lock(mutex_);
    std::vector<TranscriptionEntry> merged = readHistoryLocked();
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
    std::lock_guard lock(mutex_);
    const std::filesystem::path file = historyFileLocked();
    std::error_code error;
    if (!std::filesystem::remove(file, error)) {
        const std::string reason = error ? error.message() : "there is no such file";
        throw StorageError(StorageError::Kind::removeFailed,
                           "The clip history could not be removed: " + reason);
    }
}

}  // namespace parlendo
