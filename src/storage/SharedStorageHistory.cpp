#include <algorithm>
#include <cerrno>
#include <exception>
#include <set>
#include <system_error>

#include "platform/FileSystem.h"
#include "storage/SharedStorage.h"
#include "storage/StorageError.h"

namespace parlendo {
namespace {

// Why a write failed, in the words the user is told.
std::string saveProblem(const std::exception& error) {
    std::string reason = error.what();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        switch (system->code().value()) {
            case ENOSPC:
            case EDQUOT:
            case EFBIG:
                reason = "the disk is full";
                break;
            case EROFS:
            case EACCES:
            case EPERM:
                reason = "its folder is read-only";
                break;
            default:
                reason = system->code().message();
                break;
        }
    }
    return "The clip history cannot be saved: " + reason + ".";
}

// The list in the file, or an empty one when it is missing.
std::vector<TranscriptionEntry> readList(const std::filesystem::path& file, Date now) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return {};
    const std::optional<std::string> text = fs::readFile(file);
    if (!text) throw StorageError(StorageError::Kind::readFailed, "The clip history file could not be read.");
    return TranscriptionEntry::decodeList(*text, now);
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
    return readList(*containerURL_ / kHistoryFileName, clock_.now());
}

const std::vector<TranscriptionEntry>& SharedStorage::historyLocked() {
    const fs::Stamp stamp = containerURL_ ? fs::stamp(*containerURL_ / kHistoryFileName) : fs::Stamp{};
    if (history_.entries && stamp == history_.stamp) return *history_.entries;
    // Taken before the read: a change in between makes the next operation read again.
    setHistoryLocked(readHistoryLocked());
    history_.stamp = stamp;
    return *history_.entries;
}

void SharedStorage::setHistoryLocked(std::vector<TranscriptionEntry> entries) {
    if (!history_.journalRead && journal_) {
        // What an earlier run changed after its last save; nothing is pending before this read.
        history_.journalRead = true;
        history_.pending = journal_->read(clock_.now());
        if (!history_.pending.empty()) wakeHistoryWriterLocked();
    }
    for (const HistoryChange& change : history_.pending) change.applyTo(entries, kHistoryLimit);
    history_.entries = std::make_shared<std::vector<TranscriptionEntry>>(std::move(entries));
}

void SharedStorage::wakeHistoryWriterLocked() {
    history_.changed = true;
    if (!historyWriter_.joinable()) historyWriter_ = std::thread([this] { runHistoryWriter(); });
    historyChanged_.notify_all();
}

SharedStorage::JournalOutcome SharedStorage::changeHistoryLocked(HistoryChange change) {
    const std::optional<std::string> line = change.line();
    if (!line)
        throw StorageError(StorageError::Kind::encodingFailed, "A clip holds text that cannot be saved.");
    historyLocked();
    if (history_.entries.use_count() > 1) {
        history_.entries = std::make_shared<std::vector<TranscriptionEntry>>(*history_.entries);
    }
    change.applyTo(*history_.entries, kHistoryLimit);
    history_.pending.push_back(std::move(change));
    JournalOutcome outcome;
    try {
        journal_->append(*line);
        history_.unsynced = true;
        outcome.journaled = true;
    } catch (const std::exception& error) {
        outcome.failure = std::string("The change of the clip history could not be written: ") + error.what();
        outcome.statusChanged = recordHistorySaveLocked(saveProblem(error));
    }
    wakeHistoryWriterLocked();
    return outcome;
}

bool SharedStorage::reportJournalOutcome(const JournalOutcome& outcome, const char* function) {
    if (outcome.failure) {
        log_.log("storage.history.saveFailed", PipelineLogLevel::warning, "persistence", std::nullopt,
                 *outcome.failure, {}, LogSite(function));
    }
    if (outcome.statusChanged) postHistorySaveStatus();
    return outcome.journaled;
}

bool SharedStorage::recordHistorySaveLocked(const std::optional<std::string>& problem) {
    if (history_.problem == problem) return false;
    history_.problem = problem;
    return true;
}

void SharedStorage::postHistorySaveStatus() {
    notifications_.post(std::string(kHistorySaveStatusDidChange));
}

std::optional<std::string> SharedStorage::historySaveProblem() {
    std::lock_guard lock(mutex_);
    return history_.problem;
}

bool SharedStorage::historyFlushDueLocked() const {
    return history_.savesStarted < history_.flushTarget;
}

void SharedStorage::runHistoryWriter() {
    std::unique_lock lock(mutex_);
    const auto due = [this] { return history_.changed || history_.stopping || historyFlushDueLocked(); };
    while (true) {
        // After a failure the pending changes are tried again a while later, or at the next change.
        if (history_.problem && !history_.pending.empty()) {
            historyChanged_.wait_for(lock, historyRetryDelay_, due);
        } else {
            historyChanged_.wait(lock, due);
        }
        history_.changed = false;
        if (history_.pending.empty()) {
            if (history_.stopping) return;
            continue;
        }
        if (std::exchange(history_.unsynced, false)) {
            lock.unlock();
            journal_->sync();
            lock.lock();
        }
        historyChanged_.wait_for(lock, historySaveDelay_,
                                 [this] { return history_.stopping || historyFlushDueLocked(); });
        saveHistoryOnce(lock);
        if (history_.stopping && (history_.pending.empty() || history_.problem)) return;
    }
}

void SharedStorage::saveHistoryOnce(std::unique_lock<std::mutex>& lock) {
    ++history_.savesStarted;
    history_.writing = true;
    history_.changed = false;
    const std::shared_ptr<const std::vector<TranscriptionEntry>> view = history_.entries;
    const std::vector<HistoryChange> changes = history_.pending;
    const fs::Stamp known = history_.stamp;
    const std::filesystem::path file = *containerURL_ / kHistoryFileName;
    lock.unlock();
    // The file as it is now with the changes on it, when it is no longer the one the list was made
    // from: whatever was done to it meanwhile from outside is kept.
    std::optional<std::vector<TranscriptionEntry>> merged;
    std::optional<std::filesystem::path> movedAside;
    fs::Stamp written;
    std::optional<std::string> failure;
    std::optional<std::string> problem;
    try {
        if (fs::stamp(file) != known) {
            try {
                merged = readList(file, clock_.now());
            } catch (const DecodingError&) {
                // Kept beside, never written over; the list as this program knows it is saved.
                movedAside = fs::moveAside(file, clock_.now());
                if (!movedAside) throw;
                merged = std::vector<TranscriptionEntry>();
            }
            for (const HistoryChange& change : changes) change.applyTo(*merged, kHistoryLimit);
        }
        // Every change was checked on its way in, so the list encodes.
        written = fs::writeAtomically(file, TranscriptionEntry::encodeList(merged ? *merged : *view).value());
    } catch (const std::exception& error) {
        failure = std::string("The clip history could not be saved: ") + error.what();
        problem = saveProblem(error);
    }
    if (movedAside) logHistoryMovedAside(*movedAside, "saveHistory()");
    if (failure) {
        log_.log("storage.history.saveFailed", PipelineLogLevel::warning, "persistence", std::nullopt,
                 *failure, {}, LogSite("saveHistory()"));
    }
    lock.lock();
    if (!failure) {
        history_.pending.erase(history_.pending.begin(),
                               history_.pending.begin() + static_cast<std::ptrdiff_t>(changes.size()));
        history_.stamp = written;
        if (merged) {
            for (const HistoryChange& change : history_.pending) change.applyTo(*merged, kHistoryLimit);
            history_.entries = std::make_shared<std::vector<TranscriptionEntry>>(std::move(*merged));
        }
        // A change made meanwhile is still in the journal, which goes once a save holds it too.
        if (history_.pending.empty()) journal_->remove();
    }
    // Told while the save still counts as under way: whoever waits for it finds the news posted.
    if (recordHistorySaveLocked(problem)) {
        lock.unlock();
        postHistorySaveStatus();
        lock.lock();
    }
    history_.writing = false;
    ++history_.savesEnded;
    historyChanged_.notify_all();
}

void SharedStorage::waitForHistorySavesLocked(std::unique_lock<std::mutex>& lock) {
    const auto saved = [this] { return history_.pending.empty() && !history_.writing; };
    if (saved()) return;
    const std::uint64_t target = history_.savesStarted + 1;
    history_.flushTarget = std::max(history_.flushTarget, target);
    historyChanged_.notify_all();
    historyChanged_.wait(lock, [&] { return saved() || history_.savesEnded >= target; });
}

void SharedStorage::flushHistory() {
    std::unique_lock lock(mutex_);
    waitForHistorySavesLocked(lock);
}

std::vector<TranscriptionEntry> SharedStorage::loadHistory() {
    std::lock_guard lock(mutex_);
    return historyLocked();
}

void SharedStorage::logHistoryMovedAside(const std::filesystem::path& movedTo, const char* function) {
    log_.log("storage.history.movedAside", PipelineLogLevel::warning, "persistence", std::nullopt,
             "The clip history file could not be decoded; it was moved aside and a new history started",
             {{"movedTo", PipelineLogValue::string(movedTo.filename().string())}}, LogSite(function));
}

bool SharedStorage::addHistoryEntry(const TranscriptionEntry& entry) {
    std::optional<std::filesystem::path> movedAside;
    std::exception_ptr failure;
    JournalOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        try {
            outcome = addHistoryEntryLocked(entry, movedAside);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (movedAside) logHistoryMovedAside(*movedAside, "addHistoryEntry(_:)");
    if (failure) std::rethrow_exception(failure);
    return reportJournalOutcome(outcome, "addHistoryEntry(_:)");
}

SharedStorage::JournalOutcome SharedStorage::addHistoryEntryLocked(
    const TranscriptionEntry& entry, std::optional<std::filesystem::path>& movedAside) {
    const std::filesystem::path file = historyFileLocked();
    try {
        historyLocked();
    } catch (const DecodingError&) {
        // Keeping the damaged file in place would fail every later add, losing each dictation from
        // the history for good; it is kept beside, never deleted.
        movedAside = fs::moveAside(file, clock_.now());
        if (!movedAside) throw;
        setHistoryLocked({});
        history_.stamp = fs::stamp(file);
    }
    return changeHistoryLocked(HistoryChange{.kind = HistoryChange::Kind::add, .entry = entry});
}

void SharedStorage::deleteHistoryEntry(const Uuid& id) {
    JournalOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        historyLocked();
        historyFileLocked();
        outcome = changeHistoryLocked(HistoryChange::removal(id));
    }
    reportJournalOutcome(outcome, "deleteHistoryEntry(id:)");
}

void SharedStorage::updateHistoryEntry(const TranscriptionEntry& entry) {
    JournalOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        const std::vector<TranscriptionEntry>& entries = historyLocked();
        const auto sameId = [&](const TranscriptionEntry& existing) { return existing.id == entry.id; };
        if (std::none_of(entries.begin(), entries.end(), sameId)) return;
        outcome = changeHistoryLocked(HistoryChange{.kind = HistoryChange::Kind::update, .entry = entry});
    }
    reportJournalOutcome(outcome, "updateHistoryEntry(_:)");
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
    history_.pending.clear();
    journal_->remove();
}

}  // namespace parlendo
