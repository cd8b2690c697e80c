#include <algorithm>
#include <unordered_map>

#include "storage/SharedStorage.h"

namespace parlendo {
namespace {

constexpr std::string_view kRejectedMutationsKey = "rejectedAccountHistoryMutations";
// Where an unreadable list of rejected mutations is kept rather than overwritten.
constexpr std::string_view kUnreadableRejectedMutationsKey = "rejectedAccountHistoryMutations.unreadable";

bool isSameMutation(const PendingAccountHistoryMutation& a, const PendingAccountHistoryMutation& b) {
    return a.id == b.id && a.queuedAt == b.queuedAt;
}

}  // namespace

PendingAccountHistoryMutation SharedStorage::upsertMutation(const TranscriptionEntry& entry, Date queuedAt) {
    const std::string id = entry.id.lower();
    return PendingAccountHistoryMutation{
        .id = id,
        .kind = PendingAccountHistoryMutation::Kind::upsert,
        .entry = AccountHistoryEntrySnapshot{.id = id,
                                             .rawText = entry.rawText,
                                             .formattedText = entry.formattedText,
                                             .formatId = entry.formatId,
                                             .formatName = entry.formatName,
                                             .hostApp = entry.hostApp,
                                             .timestamp = entry.timestamp},
        .queuedAt = queuedAt,
    };
}

void SharedStorage::enqueueHistoryUpserts(const std::vector<TranscriptionEntry>& entries) {
    if (entries.empty()) return;
    std::unique_lock lock(mutex_);
    const Date now = clock_.now();
    std::vector<PendingAccountHistoryMutation> added;
    std::unordered_map<std::string, std::size_t> last;  // id -> its last position in added
    for (const TranscriptionEntry& entry : entries) {
        added.push_back(upsertMutation(entry, now));
        last[added.back().id] = added.size() - 1;
    }
    std::vector<PendingAccountHistoryMutation> queue = loadPendingHistoryMutationsLocked();
    std::erase_if(queue, [&](const auto& queued) { return last.contains(queued.id); });
    // Only the last change of an entry stays, in the place its own enqueue would have put it.
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (last.at(added[i].id) == i) queue.push_back(std::move(added[i]));
    }
    const bool movedAside = savePendingHistoryMutationsLocked(queue);
    lock.unlock();
    if (movedAside) logQueueMovedAside(LogSite("enqueueHistoryUpserts(_:)"));
}

void SharedStorage::removePendingHistoryMutation(const PendingAccountHistoryMutation& done) {
    std::unique_lock lock(mutex_);
    std::vector<PendingAccountHistoryMutation> queue = loadPendingHistoryMutationsLocked();
    if (std::erase_if(queue, [&](const auto& queued) { return isSameMutation(queued, done); }) == 0) return;
    const bool movedAside = savePendingHistoryMutationsLocked(queue);
    lock.unlock();
    if (movedAside) logQueueMovedAside(LogSite("removePendingHistoryMutation(_:)"));
}

void SharedStorage::rejectPendingHistoryMutation(const PendingAccountHistoryMutation& rejected) {
    std::unique_lock lock(mutex_);
    json::Json list = json::Json::array();
    if (const std::optional<Bytes> stored = defaults_.dataValue(kRejectedMutationsKey)) {
        std::optional<json::Json> parsed = readJson(kRejectedMutationsKey);
        if (parsed && parsed->is_array()) {
            list = std::move(*parsed);
        } else {
            defaults_.set(kUnreadableRejectedMutationsKey, *stored);
        }
    }
    list.push_back(rejected.toJson());
    storeJson(kRejectedMutationsKey, list);
    std::vector<PendingAccountHistoryMutation> queue = loadPendingHistoryMutationsLocked();
    if (std::erase_if(queue, [&](const auto& queued) { return isSameMutation(queued, rejected); }) == 0)
        return;
    const bool movedAside = savePendingHistoryMutationsLocked(queue);
    lock.unlock();
    if (movedAside) logQueueMovedAside(LogSite("rejectPendingHistoryMutation(_:)"));
}

std::vector<PendingAccountHistoryMutation> SharedStorage::loadRejectedHistoryMutations() {
    std::lock_guard lock(mutex_);
    const std::optional<json::Json> stored = readJson(kRejectedMutationsKey);
    std::vector<PendingAccountHistoryMutation> mutations;
    if (!stored || !stored->is_array()) return mutations;
    for (const json::Json& element : *stored) {
        try {
            mutations.push_back(PendingAccountHistoryMutation::fromJson(element));
        } catch (const DecodingError&) {
            // Kept in the stored list; only this reading skips it.
        }
    }
    return mutations;
}

bool SharedStorage::updateBootstrapSnapshot(const std::function<void(AccountBootstrapSnapshot&)>& change) {
    std::lock_guard lock(mutex_);
    std::optional<AccountBootstrapSnapshot> snapshot = loadBootstrapSnapshotLocked();
    if (!snapshot) return false;
    change(*snapshot);
    saveBootstrapSnapshotLocked(*snapshot);
    return true;
}

}  // namespace parlendo
