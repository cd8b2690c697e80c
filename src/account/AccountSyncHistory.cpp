// The history upload queue, its flush and the one-time import of the local history.
#include <algorithm>
#include <deque>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "account/AccountSyncService.h"
#include "services/ProxyError.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr std::string_view kCategory = "sync";

using Kind = PendingAccountHistoryMutation::Kind;

// The status of a refusal that no retry can change, which would otherwise hold up everything
// queued behind it; 0 for an identifier that cannot be sent at all.
std::optional<long> definitiveRejectionStatus(const std::exception& error) {
    if (dynamic_cast<const InvalidHistoryEntryIdError*>(&error) != nullptr) return 0;
    if (const auto* proxy = dynamic_cast<const ProxyError*>(&error)) {
        if (proxy->kind() != ProxyError::Kind::upstreamError) return std::nullopt;
        const long status = proxy->status();
        if (status == 400 || status == 404 || status == 409 || status == 413 || status == 422) return status;
    }
    return std::nullopt;
}

}  // namespace

void AccountSyncService::queueHistoryUpsert(const TranscriptionEntry& entry, std::string_view reason) {
    enqueueHistoryUpsert(entry);
    uploadQueuedHistoryUpsert(entry, reason);
}

void AccountSyncService::enqueueHistoryUpsert(const TranscriptionEntry& entry) {
    // Queued whoever is signed in, so that it waits for the next sign-in if need be.
    storage_.enqueueHistoryUpsert(entry);
}

void AccountSyncService::uploadQueuedHistoryUpsert(const TranscriptionEntry& entry, std::string_view reason) {
    launchFlush(std::string(reason), entry.id.lower());
}

void AccountSyncService::flushPendingHistoryMutationsIfSignedIn(std::string reason) {
    launchFlush(std::move(reason), std::nullopt);
}

void AccountSyncService::launchFlush(std::string reason, std::optional<std::string> first) {
    launch(historyFlushTask_, [reason = std::move(reason), first = std::move(first)](AccountSyncService& self,
                                                                                     std::stop_token stop) {
        self.runFlush(reason, first, std::move(stop));
    });
}

// One change of the cached history: an upload, or a deletion.
struct AccountSyncService::CacheStep {
    std::optional<AccountHistoryEntrySnapshot> created;
    std::string deletedId;  // when nothing was created
};

namespace {

// The uploads since the last deletion, oldest first, each entry once (as last sent). Between two
// deletions only the newest ones can show in the cached history: an upload followed by a full
// cache of others is pushed out of it. So no more are held, however many the flush sends between
// two records of its progress.
class RecentUploads {
  public:
    void add(AccountHistoryEntrySnapshot entry, std::size_t limit) {
        if (const auto earlier = byId_.find(entry.id); earlier != byId_.end()) {
            entries_.erase(earlier->second);
            byId_.erase(earlier);
        }
        entries_.push_back(std::move(entry));
        byId_.emplace(entries_.back().id, std::prev(entries_.end()));
        if (entries_.size() <= limit) return;
        byId_.erase(entries_.front().id);
        entries_.pop_front();
    }
    bool empty() const { return entries_.empty(); }
    std::list<AccountHistoryEntrySnapshot> take() {
        byId_.clear();
        return std::exchange(entries_, {});
    }

  private:
    std::list<AccountHistoryEntrySnapshot> entries_;
    std::unordered_map<std::string, std::list<AccountHistoryEntrySnapshot>::iterator> byId_;
};

}  // namespace

// What the flush did since it last wrote its progress down: the queue changes, and the changes
// of the cached history in the order they happened (the steps up to the last deletion, then the
// uploads since).
struct AccountSyncService::FlushProgress {
    SharedStorage::HistoryFlushProgress queue;
    std::vector<CacheStep> cacheSteps;
    RecentUploads uploads;
    std::optional<std::string> lastError;  // of a refusal after the last success
    double nextRecordAt = 0;               // uptime

    bool cacheChanged() const { return !cacheSteps.empty() || !uploads.empty(); }
    void addUpload(AccountHistoryEntrySnapshot entry) { uploads.add(std::move(entry), kCachedHistoryLimit); }
    void addDeletion(std::string id) {
        settleUploads();
        cacheSteps.push_back({.created = std::nullopt, .deletedId = std::move(id)});
    }
    // The uploads since the last deletion as steps of their own, after the others.
    void settleUploads() {
        for (AccountHistoryEntrySnapshot& entry : uploads.take())
            cacheSteps.push_back({.created = std::move(entry), .deletedId = {}});
    }
};

void AccountSyncService::runFlush(const std::string& reason, const std::optional<std::string>& first,
                                  std::stop_token stop) noexcept {
    FlushProgress progress;
    try {
        if (!storage_.loadAuthState().isSignedIn()) return;
        requeueRefusedOnce(reason);
        progress.nextRecordAt = clock_.uptime() + kProgressInterval;
        // What is queued meanwhile waits for the flush that its enqueue starts. The queue is walked
        // in place, one change at a time, so a long one is never copied.
        const PendingHistoryQueue::Sequence upTo = storage_.lastPendingHistorySequence();
        // A new dictation goes before the backlog, so that it does not wait for a long queue.
        std::optional<std::pair<PendingHistoryQueue::Sequence, PendingAccountHistoryMutation>> head;
        if (first) head = storage_.pendingHistoryMutation(*first);
        const PendingHistoryQueue::Sequence sentFirst = head ? head->first : 0;
        if (!head) head = storage_.nextPendingHistoryMutation(0, upTo);
        PendingHistoryQueue::Sequence after = 0;
        while (head) {
            if (!flushOne(std::move(head->second), reason, stop, progress)) break;
            if (clock_.uptime() >= progress.nextRecordAt) {
                recordProgress(progress, reason);
            } else if (progress.queue.done.size() >= kProgressBatch) {
                writeQueueProgress(progress, reason);
            }
            if (head->first != sentFirst) after = head->first;
            head = storage_.nextPendingHistoryMutation(after, upTo);
            if (head && head->first == sentFirst) head = storage_.nextPendingHistoryMutation(sentFirst, upTo);
        }
    } catch (const std::exception&) {
        // Only an allocation can fail outside the requests, which flushOne handles.
    }
    try {
        recordProgress(progress, reason);
    } catch (const std::exception&) {
        // As above; what was not written down is sent again by the next flush.
    }
}

void AccountSyncService::requeueRefusedOnce(const std::string& reason) {
    if (refusalsRequeued_.exchange(true)) return;
    const std::size_t requeued = storage_.requeueRefusedHistoryMutations(kRefusalLimit);
    if (requeued == 0) return;
    log_.info("account.historyEntry.requeued", kCategory, std::nullopt,
              {{"reason", PipelineLogValue::string(reason)},
               {"count", PipelineLogValue::integer(static_cast<std::int64_t>(requeued))}},
              LogSite("flushPendingHistoryMutationsIfSignedIn(reason:)"));
}

bool AccountSyncService::flushOne(PendingAccountHistoryMutation head, const std::string& reason,
                                  std::stop_token stop, FlushProgress& progress) {
    const LogSite site("flushPendingHistoryMutationsIfSignedIn(reason:)");
    if (head.kind == Kind::remove) {
        try {
            client_.deleteHistoryEntry(head.id, std::move(stop));
        } catch (const std::exception& error) {
            // An entry the account does not hold is as good as deleted.
            const auto* proxy = dynamic_cast<const ProxyError*>(&error);
            if (proxy == nullptr || proxy->kind() != ProxyError::Kind::upstreamError ||
                proxy->status() != 404)
                return handleFlushFailure(head, error, reason, progress);
        }
        progress.addDeletion(head.id);
        log_.info(
            "account.historyEntry.deleted", kCategory, std::nullopt,
            {{"reason", PipelineLogValue::string(reason)}, {"entryId", PipelineLogValue::string(head.id)}},
            site);
    } else if (head.entry) {
        AccountHistoryEntrySnapshot created;
        try {
            created = client_.createHistoryEntry(*head.entry, std::move(stop));
        } catch (const std::exception& error) {
            return handleFlushFailure(head, error, reason, progress);
        }
        log_.info("account.historyEntry.synced", kCategory, std::nullopt,
                  {{"reason", PipelineLogValue::string(reason)},
                   {"entryId", PipelineLogValue::string(created.id)},
                   {"formatId", PipelineLogValue::string(created.formatId)}},
                  site);
        progress.addUpload(std::move(created));
    }
    // Only what takes it out of the queue is kept: the clip's text is in the queue until then.
    head.entry.reset();
    progress.queue.done.push_back(std::move(head));
    progress.lastError.reset();
    return true;
}

bool AccountSyncService::handleFlushFailure(const PendingAccountHistoryMutation& head,
                                            const std::exception& error, const std::string& reason,
                                            FlushProgress& progress) {
    const LogSite site("flushPendingHistoryMutationsIfSignedIn(reason:)");
    if (isCancellation(error)) return false;
    if (const std::optional<long> status = definitiveRejectionStatus(error)) {
        // Parked, not lost: the next launch tries it again. The flush goes on past it.
        progress.queue.refused.push_back({.mutation = head, .status = *status});
        progress.lastError = error.what();
        log_.log("account.historyEntry.rejected", PipelineLogLevel::warning, kCategory, std::nullopt,
                 error.what(),
                 {{"reason", PipelineLogValue::string(reason)},
                  {"entryId", PipelineLogValue::string(head.id)},
                  {"kind",
                   PipelineLogValue::string(std::string(PendingAccountHistoryMutation::rawValue(head.kind)))},
                  {"status", PipelineLogValue::integer(*status)}},
                 site);
        return true;
    }
    // Written down first, so that the stored last error is this one.
    recordProgress(progress, reason);
    recordFailure(
        head.kind == Kind::remove ? "account.historyEntry.deleteFailed" : "account.historyEntry.syncFailed",
        error, {{"reason", PipelineLogValue::string(reason)}, {"entryId", PipelineLogValue::string(head.id)}},
        site);
    return false;
}

void AccountSyncService::recordProgress(FlushProgress& progress, const std::string& reason) {
    const double startedAt = clock_.uptime();
    writeProgress(progress, reason);
    // Records are spaced by what they cost, so that they never take most of the flush.
    const double took = clock_.uptime() - startedAt;
    progress.nextRecordAt = clock_.uptime() + std::max(kProgressInterval, kProgressSpacing * took);
}

void AccountSyncService::applyCacheSteps(std::vector<AccountHistoryEntrySnapshot>& cached,
                                         std::vector<CacheStep>& steps) {
    // Each step as its own update would do it, in the order they happened. The list is worked at
    // both ends, so that a record of thousands of uploads does not move the whole list for each.
    std::deque<AccountHistoryEntrySnapshot> history(std::make_move_iterator(cached.begin()),
                                                    std::make_move_iterator(cached.end()));
    for (CacheStep& step : steps) {
        const std::string id = step.created ? step.created->id : step.deletedId;
        std::erase_if(history, [&](const AccountHistoryEntrySnapshot& entry) { return entry.id == id; });
        if (!step.created) continue;
        // The newest upload first, once, and no more than the cap.
        history.push_front(std::move(*step.created));
        while (history.size() > kCachedHistoryLimit) history.pop_back();
    }
    cached.assign(std::make_move_iterator(history.begin()), std::make_move_iterator(history.end()));
}

void AccountSyncService::writeProgress(FlushProgress& progress, const std::string& reason) {
    if (progress.cacheChanged()) {
        progress.settleUploads();
        storage_.updateBootstrapSnapshot([&](AccountBootstrapSnapshot& cached) {
            applyCacheSteps(cached.history, progress.cacheSteps);
            cached.refreshedAt = clock_.now();
        });
        progress.cacheSteps.clear();
    }
    // After the cache, whose update clears the stored error: a refusal after the last success
    // stays the last error.
    if (progress.lastError) storage_.setBootstrapLastError(*progress.lastError);
    progress.lastError.reset();
    writeQueueProgress(progress, reason);
}

void AccountSyncService::writeQueueProgress(FlushProgress& progress, const std::string& reason) {
    const std::vector<int> refusals = storage_.recordHistoryFlushProgress(progress.queue);
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        if (refusals[i] != kRefusalLimit) continue;
        const SharedStorage::HistoryRefusal& refusal = progress.queue.refused[i];
        log_.log("account.historyEntry.givenUp", PipelineLogLevel::warning, kCategory, std::nullopt,
                 "The account service refused this clip at every launch it was tried; it is not sent again",
                 {{"reason", PipelineLogValue::string(reason)},
                  {"entryId", PipelineLogValue::string(refusal.mutation.id)},
                  {"status", PipelineLogValue::integer(refusal.status)}},
                 LogSite("flushPendingHistoryMutationsIfSignedIn(reason:)"));
    }
    progress.queue = {};
}

void AccountSyncService::queueLocalHistoryImportIfNeeded(const AccountBootstrapSnapshot& snapshot,
                                                         const std::string& reason) {
    std::lock_guard lock(importMutex_);
    // Only the identifier counts here, not whether sign-in is enabled.
    const std::optional<std::string> userId = storage_.loadAuthState().userId;
    if (!userId || storage_.hasCompletedHistoryImport(*userId)) return;
    std::vector<TranscriptionEntry> local;
    try {
        local = storage_.loadHistory();
    } catch (const std::exception&) {
        // An unreadable history counts as empty: the user is marked as imported.
    }
    if (local.empty()) {
        storage_.markHistoryImportCompleted(*userId);
        return;
    }
    std::unordered_set<std::string> known;
    for (const AccountHistoryEntrySnapshot& entry : snapshot.history)
        known.insert(text::lowercased(entry.id));
    // Newest first, as the file holds them, so the newest local clip is uploaded first.
    std::erase_if(local, [&](const TranscriptionEntry& entry) { return known.contains(entry.id.lower()); });
    storage_.enqueueHistoryUpserts(local);
    storage_.markHistoryImportCompleted(*userId);
    log_.info("account.historyImport.queued", kCategory, std::nullopt,
              {{"reason", PipelineLogValue::string(reason)},
               {"userId", PipelineLogValue::string(*userId)},
               {"queuedCount", PipelineLogValue::integer(static_cast<std::int64_t>(local.size()))}},
              LogSite("queueLocalHistoryImportIfNeeded(from:reason:)"));
}

}  // namespace parlendo
