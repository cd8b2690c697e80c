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
    const std::optional<std::string> text = fs::readFile(file);
    std::error_code error;
    // Also a file removed between a look and the read.
    if (!text && !std::filesystem::exists(file, error)) return {};
    if (!text) throw StorageError(StorageError::Kind::readFailed, "The clip history file could not be read.");
    return TranscriptionEntry::decodeList(*text, now);
}

}  // namespace

SharedStorage::~SharedStorage() {
    if (opener_.joinable()) opener_.join();
    {
        std::lock_guard lock(mutex_);
        history_.schedule.stop();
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

void SharedStorage::openFiles() noexcept {
    HistoryJournal::Contents journal;
    try {
        if (journal_) journal = journal_->read(clock_.now());
    } catch (...) {
        // Read as empty: the journal stays on the disk for the next start.
    }
    // A clip whose upload the process may not have lived to queue is queued again: an upsert is
    // keyed by the clip's id, so one already sent is only sent again.
    std::vector<TranscriptionEntry> uploads;
    for (const HistoryChange& change : journal.changes) {
        const auto sameId = [&](const TranscriptionEntry& entry) { return entry.id == change.entry.id; };
        if (change.kind == HistoryChange::Kind::add && change.upload) {
            uploads.push_back(change.entry);
        } else if (change.kind == HistoryChange::Kind::update) {
            std::replace_if(uploads.begin(), uploads.end(), sameId, change.entry);
        } else if (change.kind == HistoryChange::Kind::remove) {
            std::erase_if(uploads, sameId);
        }
    }
    {
        std::lock_guard lock(mutex_);
        opening_.journal = std::move(journal.changes);
        opening_.journalRead = true;
    }
    filesOpened_.notify_all();
    notifications_.post(std::string(kHistoryDidOpen));
    if (journal.keptAside) {
        log_.log("storage.history.journalKeptAside", PipelineLogLevel::warning, "persistence", std::nullopt,
                 "The clip history's journal held what could not be read; it was kept aside",
                 {{"movedTo", PipelineLogValue::string(journal.keptAside->filename().string())}},
                 LogSite("SharedStorage.init"));
    }

    std::unique_ptr<PendingHistoryQueue> queue;
    try {
        queue = std::make_unique<PendingHistoryQueue>(
            containerURL_ ? std::optional(*containerURL_ / kUploadQueueFileName) : std::nullopt, clock_.now());
    } catch (...) {
        queue = std::make_unique<PendingHistoryQueue>(std::nullopt, clock_.now());
    }
    std::vector<std::string> movedAside;
    if (queue->openReport().movedAside) movedAside.push_back(queue->openReport().movedAside->string());
    {
        std::lock_guard lock(mutex_);
        uploadQueue_ = std::move(queue);
        for (std::string& copy : moveQueueIntoItsJournalLocked()) movedAside.push_back(std::move(copy));
        for (TranscriptionEntry& entry : opening_.uploadsWaiting) uploads.push_back(std::move(entry));
        opening_.uploadsWaiting.clear();
        queueJournalUploadsLocked(uploads);
        opening_.queueOpened = true;
    }
    filesOpened_.notify_all();
    for (std::string& copy : movedAside) logQueueMovedAside(std::move(copy), LogSite("SharedStorage.init"));
}

void SharedStorage::queueJournalUploadsLocked(const std::vector<TranscriptionEntry>& entries) {
    std::vector<PendingAccountHistoryMutation> missing;
    for (const TranscriptionEntry& entry : entries) {
        if (!uploadQueue_->find(entry.id.lower())) missing.push_back(upsertMutation(entry, clock_.now()));
    }
    uploadQueue_->add(missing);
    // The journal kept these uploads only until the queue held them. Before the first history read
    // its changes are not pending yet, and it is their only copy on the disk.
    if (!missing.empty() && history_.journalRead && history_.pending.empty() && !history_.schedule.writing() &&
        journal_) {
        journal_->remove();
    }
}

void SharedStorage::waitForJournalLocked() {
    filesOpened_.wait(mutex_, [this] { return opening_.journalRead; });
}

PendingHistoryQueue& SharedStorage::uploadQueueLocked() {
    filesOpened_.wait(mutex_, [this] { return opening_.queueOpened; });
    return *uploadQueue_;
}

const std::vector<TranscriptionEntry>& SharedStorage::historyLocked() {
    waitForJournalLocked();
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
        history_.pending = std::move(opening_.journal);
        opening_.journal.clear();
        if (!history_.pending.empty()) wakeHistoryWriterLocked();
    }
    for (const HistoryChange& change : history_.pending) change.applyTo(entries, kHistoryLimit);
    history_.entries = std::make_shared<std::vector<TranscriptionEntry>>(std::move(entries));
}

void SharedStorage::wakeHistoryWriterLocked() {
    history_.schedule.changed();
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
        journal_->append(*line, clock_.now());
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

std::optional<std::filesystem::path> SharedStorage::takeHistoryDamagedCopy() {
    std::lock_guard lock(mutex_);
    return std::exchange(history_.damagedCopy, std::nullopt);
}

void SharedStorage::noteHistoryMovedAsideLocked(const std::filesystem::path& copy) {
    history_.damagedCopy = copy;
    // A file damaged again and again leaves no heap of copies.
    fs::removeOldCopiesAside(*containerURL_ / kHistoryFileName, kDamagedHistoryCopiesKept);
}

void SharedStorage::runHistoryWriter() {
    std::unique_lock lock(mutex_);
    HistorySaveSchedule& schedule = history_.schedule;
    const auto due = [&] { return schedule.due(); };
    while (true) {
        // After a failure the pending changes are tried again a while later, or at the next change.
        if (history_.problem && !history_.pending.empty()) {
            historyChanged_.wait_for(lock, historyRetryDelay_, due);
        } else {
            historyChanged_.wait(lock, due);
        }
        schedule.takeChange();
        if (history_.pending.empty()) {
            if (schedule.stopping()) return;
            continue;
        }
        if (std::exchange(history_.unsynced, false)) {
            lock.unlock();
            journal_->sync();
            lock.lock();
        }
        historyChanged_.wait_for(lock, historySaveDelay_,
                                 [&] { return schedule.stopping() || schedule.flushDue(); });
        saveHistoryOnce(lock);
        if (schedule.stopping() && (history_.pending.empty() || history_.problem)) return;
    }
}

void SharedStorage::saveHistoryOnce(std::unique_lock<std::mutex>& lock) {
    history_.schedule.startSave();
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
                for (const HistoryChange& change : changes) change.applyTo(*merged, kHistoryLimit);
            } catch (const DecodingError&) {
                // Kept beside, never written over; the list as this program holds it, which has
                // every pending change on it, is saved in its place.
                movedAside = fs::moveAside(file, clock_.now());
                if (!movedAside) throw;
            }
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
    if (movedAside) noteHistoryMovedAsideLocked(*movedAside);
    if (!failure) {
        history_.pending.erase(history_.pending.begin(),
                               history_.pending.begin() + static_cast<std::ptrdiff_t>(changes.size()));
        history_.stamp = written;
        if (merged) {
            for (const HistoryChange& change : history_.pending) change.applyTo(*merged, kHistoryLimit);
            history_.entries = std::make_shared<std::vector<TranscriptionEntry>>(std::move(*merged));
        }
        // A change made meanwhile is still in the journal, which goes once a save holds it too, and
        // the queue every upload it holds.
        if (history_.pending.empty() && opening_.uploadsWaiting.empty()) journal_->remove();
    }
    // Told while the save still counts as under way: whoever waits for it finds the news posted.
    if (recordHistorySaveLocked(problem) || movedAside) {
        lock.unlock();
        postHistorySaveStatus();
        lock.lock();
    }
    history_.schedule.endSave(history_.pending.empty());
    historyChanged_.notify_all();
}

void SharedStorage::waitForHistorySavesLocked(std::unique_lock<std::mutex>& lock) {
    waitForJournalLocked();
    const auto saved = [this] { return history_.pending.empty() && !history_.schedule.writing(); };
    if (saved()) return;
    const std::uint64_t target = history_.schedule.requestFlush();
    historyChanged_.notify_all();
    historyChanged_.wait(lock, [&] { return saved() || history_.schedule.saveEnded(target); });
}

void SharedStorage::flushHistory() {
    std::unique_lock lock(mutex_);
    waitForHistorySavesLocked(lock);
}

std::vector<TranscriptionEntry> SharedStorage::loadHistory() {
    std::lock_guard lock(mutex_);
    return historyLocked();
}

SharedStorage::LoadedHistory SharedStorage::loadHistoryAtOnce() {
    std::lock_guard lock(mutex_);
    if (opening_.journalRead) return {historyLocked(), true};
    // Not kept: the list in memory always has the journal's changes on it.
    try {
        return {readHistoryLocked(), false};
    } catch (const std::exception&) {
        return {{}, false};
    }
}

void SharedStorage::logHistoryMovedAside(const std::filesystem::path& movedTo, const char* function) {
    log_.log("storage.history.movedAside", PipelineLogLevel::warning, "persistence", std::nullopt,
             "The clip history file could not be decoded; it was moved aside and a new history started",
             {{"movedTo", PipelineLogValue::string(movedTo.filename().string())}}, LogSite(function));
}

bool SharedStorage::addHistoryEntry(const TranscriptionEntry& entry, bool queueUpload) {
    std::optional<std::filesystem::path> movedAside;
    std::exception_ptr failure;
    JournalOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        try {
            outcome = addHistoryEntryLocked(entry, queueUpload, movedAside);
        } catch (...) {
            failure = std::current_exception();
        }
        // After the journal's line: a process ended between the two finds the upload there. While
        // the queue is still being read, the opener queues it.
        if (queueUpload && opening_.queueOpened) {
            uploadQueue_->add({upsertMutation(entry, clock_.now())});
        } else if (queueUpload) {
            opening_.uploadsWaiting.push_back(entry);
        }
    }
    if (movedAside) {
        logHistoryMovedAside(*movedAside, "addHistoryEntry(_:)");
        postHistorySaveStatus();
    }
    if (failure) std::rethrow_exception(failure);
    return reportJournalOutcome(outcome, "addHistoryEntry(_:)");
}

SharedStorage::JournalOutcome SharedStorage::addHistoryEntryLocked(
    const TranscriptionEntry& entry, bool upload, std::optional<std::filesystem::path>& movedAside) {
    const std::filesystem::path file = historyFileLocked();
    try {
        historyLocked();
    } catch (const DecodingError&) {
        // Keeping the damaged file in place would fail every later add; it is kept beside, never
        // deleted, and the clips this storage holds are saved in its place.
        movedAside = fs::moveAside(file, clock_.now());
        if (movedAside) noteHistoryMovedAsideLocked(*movedAside);
        keepHeldHistoryLocked(movedAside.has_value());
    } catch (const StorageError&) {
        keepHeldHistoryLocked(false);
    }
    return changeHistoryLocked(HistoryChange{.kind = HistoryChange::Kind::add, .entry = entry, .upload = upload});
}

void SharedStorage::keepHeldHistoryLocked(bool movedAside) {
    if (!history_.entries) setHistoryLocked({});
    // A file moved aside is no longer there to merge with; one still there is read again by the
    // save, which writes over it only once it decodes or is moved aside.
    history_.stamp = movedAside ? fs::stamp(*containerURL_ / kHistoryFileName) : fs::Stamp{};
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
