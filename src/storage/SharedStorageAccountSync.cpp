#include <algorithm>
#include <unordered_map>

#include "storage/SharedStorage.h"

namespace parlendo {
namespace {

constexpr std::string_view kRejectedMutationsKey = "rejectedAccountHistoryMutations";
// Where an unreadable list of rejected mutations is kept rather than overwritten.
constexpr std::string_view kUnreadableRejectedMutationsKey = "rejectedAccountHistoryMutations.unreadable";

// Members a refused mutation carries in that list besides its own.
constexpr std::string_view kRefusalsMember = "refusals";
constexpr std::string_view kStatusMember = "status";

std::string listedId(const json::Json& element) {
    const auto id = element.is_object() ? element.find("id") : element.end();
    return id != element.end() && id->is_string() ? id->get<std::string>() : std::string();
}

// How often a listed mutation was refused; one listed by an earlier version, without a count,
// was refused once.
int refusals(const json::Json& element) {
    const auto count = element.find(kRefusalsMember);
    if (count == element.end() || !count->is_number_integer()) return 1;
    // Bounded, so that counting on from a damaged value cannot overflow.
    return static_cast<int>(std::clamp<std::int64_t>(count->get<std::int64_t>(), 1, 1000));
}

// The mutations of a stretch of the flush, to find queued ones among them by id and queuedAt.
class MutationSet {
  public:
    void add(const PendingAccountHistoryMutation& mutation) {
        times_[mutation.id].push_back(mutation.queuedAt);
    }
    bool contains(const PendingAccountHistoryMutation& mutation) const {
        const auto found = times_.find(mutation.id);
        return found != times_.end() && std::find(found->second.begin(), found->second.end(),
                                                  mutation.queuedAt) != found->second.end();
    }
    bool containsId(const std::string& id) const { return times_.contains(id); }

  private:
    std::unordered_map<std::string, std::vector<Date>> times_;
};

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

std::vector<json::Json> SharedStorage::refusedHistoryListLocked() {
    const std::optional<Bytes> stored = cache_.dataValue(kRejectedMutationsKey);
    if (!stored) return {};
    std::optional<json::Json> parsed = readJson(cache_, kRejectedMutationsKey);
    if (parsed && parsed->is_array()) return parsed->get<std::vector<json::Json>>();
    cache_.set(kUnreadableRejectedMutationsKey, *stored);
    return {};
}

std::vector<int> SharedStorage::recordHistoryFlushProgress(const HistoryFlushProgress& progress) {
    std::vector<int> counts;
    if (progress.empty()) return counts;
    MutationSet recorded, done;
    for (const PendingAccountHistoryMutation& mutation : progress.done) {
        recorded.add(mutation);
        done.add(mutation);
    }
    for (const HistoryRefusal& refusal : progress.refused) recorded.add(refusal.mutation);

    std::unique_lock lock(mutex_);
    // Keyed by the entry's id: once any change of an entry went through, its refusal is history.
    // Elements that cannot be read stay as they are.
    std::vector<json::Json> list = refusedHistoryListLocked();
    const std::size_t listedBefore = list.size();
    std::erase_if(list, [&](const json::Json& element) { return done.containsId(listedId(element)); });
    for (const HistoryRefusal& refusal : progress.refused) {
        const auto listed = std::find_if(list.begin(), list.end(), [&](const json::Json& element) {
            return listedId(element) == refusal.mutation.id;
        });
        int times = 1;
        if (listed != list.end()) {
            times = refusals(*listed) + 1;
            list.erase(listed);
        }
        json::Json element = refusal.mutation.toJson();
        element[kRefusalsMember] = times;
        element[kStatusMember] = refusal.status;
        list.push_back(std::move(element));
        counts.push_back(times);
    }
    if (!progress.refused.empty() || list.size() != listedBefore)
        storeJson(cache_, kRejectedMutationsKey, json::Json(list));

    std::vector<PendingAccountHistoryMutation> queue = loadPendingHistoryMutationsLocked();
    if (std::erase_if(queue, [&](const auto& queued) { return recorded.contains(queued); }) == 0)
        return counts;
    const bool movedAside = savePendingHistoryMutationsLocked(queue);
    lock.unlock();
    if (movedAside) logQueueMovedAside(LogSite("recordHistoryFlushProgress(_:)"));
    return counts;
}

std::size_t SharedStorage::requeueRefusedHistoryMutations(int refusalLimit) {
    std::unique_lock lock(mutex_);
    const std::optional<json::Json> list = readJson(cache_, kRejectedMutationsKey);
    if (!list || !list->is_array()) return 0;
    std::vector<PendingAccountHistoryMutation> queue = loadPendingHistoryMutationsLocked();
    MutationSet queued;
    for (const PendingAccountHistoryMutation& mutation : queue) queued.add(mutation);
    std::vector<PendingAccountHistoryMutation> parked;
    for (const json::Json& element : *list) {
        if (refusals(element) >= refusalLimit || queued.containsId(listedId(element))) continue;
        try {
            parked.push_back(PendingAccountHistoryMutation::fromJson(element));
        } catch (const DecodingError&) {
            // Kept in the list as it is; there is nothing to send.
        }
    }
    if (parked.empty()) return 0;
    std::stable_sort(parked.begin(), parked.end(),
                     [](const auto& a, const auto& b) { return a.queuedAt < b.queuedAt; });
    queue.insert(queue.end(), parked.begin(), parked.end());
    const bool movedAside = savePendingHistoryMutationsLocked(queue);
    lock.unlock();
    if (movedAside) logQueueMovedAside(LogSite("requeueRefusedHistoryMutations(_:)"));
    return parked.size();
}

std::vector<PendingAccountHistoryMutation> SharedStorage::loadRejectedHistoryMutations() {
    std::lock_guard lock(mutex_);
    const std::optional<json::Json> stored = readJson(cache_, kRejectedMutationsKey);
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
