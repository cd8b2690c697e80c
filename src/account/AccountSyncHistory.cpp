// The history upload queue, its flush and the one-time import of the local history.
#include <algorithm>
#include <unordered_set>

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
    // Queued whoever is signed in, so that it waits for the next sign-in if need be.
    storage_.enqueueHistoryUpsert(entry);
    flushPendingHistoryMutationsIfSignedIn(std::string(reason));
}

void AccountSyncService::flushPendingHistoryMutationsIfSignedIn(std::string reason) {
    launch(historyFlushTask_, [reason = std::move(reason)](AccountSyncService& self, std::stop_token stop) {
        self.runFlush(reason, std::move(stop));
    });
}

void AccountSyncService::runFlush(const std::string& reason, std::stop_token stop) noexcept {
    try {
        if (!storage_.loadAuthState().isSignedIn()) return;
        // Read once; what is queued meanwhile waits for the flush that its enqueue starts.
        for (const PendingAccountHistoryMutation& head : storage_.loadPendingHistoryMutations()) {
            if (!flushOne(head, reason, stop)) return;
        }
    } catch (const std::exception&) {
        // Only an allocation can fail outside the requests, which flushOne handles.
    }
}

bool AccountSyncService::flushOne(const PendingAccountHistoryMutation& head, const std::string& reason,
                                  std::stop_token stop) {
    const LogSite site("flushPendingHistoryMutationsIfSignedIn(reason:)");
    if (head.kind == Kind::remove) {
        try {
            client_.deleteHistoryEntry(head.id, std::move(stop));
        } catch (const std::exception& error) {
            return handleFlushFailure(head, error, reason);
        }
        cacheDeletedEntry(head.id);
        log_.info(
            "account.historyEntry.deleted", kCategory, std::nullopt,
            {{"reason", PipelineLogValue::string(reason)}, {"entryId", PipelineLogValue::string(head.id)}},
            site);
    } else if (head.entry) {
        AccountHistoryEntrySnapshot created;
        try {
            created = client_.createHistoryEntry(*head.entry, std::move(stop));
        } catch (const std::exception& error) {
            return handleFlushFailure(head, error, reason);
        }
        cacheCreatedEntry(created);
        log_.info("account.historyEntry.synced", kCategory, std::nullopt,
                  {{"reason", PipelineLogValue::string(reason)},
                   {"entryId", PipelineLogValue::string(created.id)},
                   {"formatId", PipelineLogValue::string(created.formatId)}},
                  site);
    }
    // Only this mutation goes: a newer one of the same entry, queued during the request, stays.
    storage_.removePendingHistoryMutation(head);
    return true;
}

bool AccountSyncService::handleFlushFailure(const PendingAccountHistoryMutation& head,
                                            const std::exception& error, const std::string& reason) {
    const LogSite site("flushPendingHistoryMutationsIfSignedIn(reason:)");
    if (isCancellation(error)) return false;
    if (const std::optional<long> status = definitiveRejectionStatus(error)) {
        storage_.rejectPendingHistoryMutation(head);
        recordFailure("account.historyEntry.rejected", error,
                      {{"reason", PipelineLogValue::string(reason)},
                       {"entryId", PipelineLogValue::string(head.id)},
                       {"kind", PipelineLogValue::string(
                                    std::string(PendingAccountHistoryMutation::rawValue(head.kind)))},
                       {"status", PipelineLogValue::integer(*status)}},
                      site);
        return true;
    }
    recordFailure(
        head.kind == Kind::remove ? "account.historyEntry.deleteFailed" : "account.historyEntry.syncFailed",
        error, {{"reason", PipelineLogValue::string(reason)}, {"entryId", PipelineLogValue::string(head.id)}},
        site);
    return false;
}

void AccountSyncService::cacheCreatedEntry(const AccountHistoryEntrySnapshot& created) {
    storage_.updateBootstrapSnapshot([&](AccountBootstrapSnapshot& cached) {
        std::vector<AccountHistoryEntrySnapshot> history;
        history.reserve(std::min(cached.history.size() + 1, kCachedHistoryLimit));
        history.push_back(created);
        for (AccountHistoryEntrySnapshot& entry : cached.history) {
            if (history.size() == kCachedHistoryLimit) break;
            if (entry.id != created.id) history.push_back(std::move(entry));
        }
        cached.history = std::move(history);
        cached.refreshedAt = clock_.now();
    });
}

void AccountSyncService::cacheDeletedEntry(const std::string& id) {
    storage_.updateBootstrapSnapshot([&](AccountBootstrapSnapshot& cached) {
        std::erase_if(cached.history,
                      [&](const AccountHistoryEntrySnapshot& entry) { return entry.id == id; });
        cached.refreshedAt = clock_.now();
    });
}

void AccountSyncService::queueLocalHistoryImportIfNeeded(const AccountBootstrapSnapshot& snapshot,
                                                         const std::string& reason) {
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
