/*
 * Moves changes of the clip history towards the account. Clips become upserts in the pending
 * queue, callers read that queue by sequence or by id, and recordHistoryFlushProgress settles what
 * was sent: done mutations leave the queue, while refused ones are parked in a list in cache_ with
 * a count and a status. From there requeueRefusedHistoryMutations puts them back until their count
 * reaches a limit. Queue and list are used under mutex_, and the queue comes from
 * uploadQueueLocked(), which waits until it has been opened.
 */
#include <algorithm>
#include <unordered_set>

#include "storage/SharedStorage.h"

namespace parlendo {
namespace {

constexpr std::string_view kRejectedMutationsKey = "rejectedAccountHistoryMutations";
// Where an unreadable list of rejected mutations is kept rather than overwritten.
constexpr std::string_view kUnreadableRejectedMutationsKey = "rejectedAccountHistoryMutations.unreadable";

// Members a refused mutation carries in that list besides its own.
constexpr std::string_view kRefusalsMember = "refusals";
constexpr std::string_view kStatusMember = "status";

// Gives an empty string for an element that is no object or has no text id, so callers can compare
// ids without checking the shape of a damaged element first.
std::string listedId(const json::Json& element) {
    const auto id = element.is_object() ? element.find("id") : element.end();
    return id != element.end() && id->is_string() ? id->get<std::string>() : std::string();
}

// How often a listed mutation was refused; one listed by an earlier version, without a count,
// was refused once.
int refusals(const json::Json& element) {
    const auto count = element.find(kRefusalsMember);
    // A count that is no integer reads as 1, like a missing one. The clamp below turns a stored 0
    // into 1 and a stored 5000 into 1000.
    if (count == element.end() || !count->is_number_integer()) return 1;
    // Bounded, so that counting on from a damaged value cannot overflow.
    return static_cast<int>(std::clamp<std::int64_t>(count->get<std::int64_t>(), 1, 1000));
}

}  // namespace

// The lower-cased entry id becomes the id of both the mutation and its snapshot. Queue lookups and
// the refused list compare ids as plain strings, so another spelling of the same id would not be
// matched.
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
    std::lock_guard lock(mutex_);
    // Read once, so the whole batch carries the same queuedAt.
    const Date now = clock_.now();
    std::vector<PendingAccountHistoryMutation> added;
    added.reserve(entries.size());
    for (const TranscriptionEntry& entry : entries) added.push_back(upsertMutation(entry, now));
    uploadQueueLocked().add(added);
}

// Returns the parked list for a caller that may store a new one over it. Bytes that are no JSON
// array are therefore copied to the unreadable key first; when nothing is stored, the result is
// empty and no copy is made.
std::vector<json::Json> SharedStorage::refusedHistoryListLocked() {
    const std::optional<Bytes> stored = cache_.dataValue(kRejectedMutationsKey);
    if (!stored) return {};
    std::optional<json::Json> parsed = readJson(cache_, kRejectedMutationsKey);
    if (parsed && parsed->is_array()) return parsed->get<std::vector<json::Json>>();
    cache_.set(kUnreadableRejectedMutationsKey, *stored);
    return {};
}

// Settles one flush and returns the new refusal count for each element of progress.refused, in the
// same order. Empty progress returns before the lock is taken, so it does not wait for the queue
// either.
std::vector<int> SharedStorage::recordHistoryFlushProgress(const HistoryFlushProgress& progress) {
    std::vector<int> counts;
    if (progress.empty()) return counts;
    std::unordered_set<std::string> done;
    for (const PendingAccountHistoryMutation& mutation : progress.done) done.insert(mutation.id);

    std::lock_guard lock(mutex_);
    // Fetched before the list is read, because waiting for the queue gives up mutex_ in the
    // meantime. From here on no other method that takes the mutex can change the list until it is
    // stored.
    PendingHistoryQueue& queue = uploadQueueLocked();
    // Keyed by the entry's id: once any change of an entry went through, its refusal is history.
    // Elements that cannot be read stay as they are.
    std::vector<json::Json> list = refusedHistoryListLocked();
    // A smaller size after the erase shows that a parked entry has gone through. With no refusals
    // and an unchanged size the list is not written again.
    const std::size_t listedBefore = list.size();
    // Runs before the refusals are counted, so an id that is both done and refused in one flush
    // starts again at 1.
    std::erase_if(list, [&](const json::Json& element) { return done.contains(listedId(element)); });
    for (const HistoryRefusal& refusal : progress.refused) {
        const auto listed = std::find_if(list.begin(), list.end(), [&](const json::Json& element) {
            return listedId(element) == refusal.mutation.id;
        });
        int times = 1;
        if (listed != list.end()) {
            // The count is read before the erase, which invalidates the iterator. An entry parked
            // with 2 refusals returns at the end of the list with 3, built from the mutation just
            // refused.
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
    // A refused change leaves the queue only once its parking is on disk: the two files are
    // written apart.
    if (!progress.refused.empty()) cache_.synchronize();
    if (progress.refused.empty()) {
        queue.remove(progress.done);
    } else {
        std::vector<PendingAccountHistoryMutation> recorded = progress.done;
        for (const HistoryRefusal& refusal : progress.refused) recorded.push_back(refusal.mutation);
        queue.remove(recorded);
    }
    return counts;
}

// Puts parked mutations back in the queue and returns how many. With a limit of 3, one refused
// twice goes back and one refused three times stays parked. The list itself is not changed, so the
// count carries over to the next attempt, and the entry is dropped once recordHistoryFlushProgress
// sees its id among the done ones.
std::size_t SharedStorage::requeueRefusedHistoryMutations(int refusalLimit) {
    std::lock_guard lock(mutex_);
    PendingHistoryQueue& queue = uploadQueueLocked();
    const std::optional<json::Json> list = readJson(cache_, kRejectedMutationsKey);
    if (!list || !list->is_array()) return 0;
    std::vector<PendingAccountHistoryMutation> parked;
    for (const json::Json& element : *list) {
        // An id with a change already in the queue is passed over, so the parked copy does not
        // compete with it.
        if (refusals(element) >= refusalLimit || queue.find(listedId(element))) continue;
        try {
            parked.push_back(PendingAccountHistoryMutation::fromJson(element));
        } catch (const DecodingError&) {
            // Kept in the list as it is; there is nothing to send.
        }
    }
    if (parked.empty()) return 0;
    // The list runs in the order of the latest refusals; sorting brings back the order in which
    // the changes were first queued.
    std::stable_sort(parked.begin(), parked.end(),
                     [](const auto& a, const auto& b) { return a.queuedAt < b.queuedAt; });
    queue.add(parked);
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

PendingHistoryQueue::Sequence SharedStorage::lastPendingHistorySequence() {
    std::lock_guard lock(mutex_);
    return uploadQueueLocked().lastSequence();
}

// The result is a copy and the mutex is free again on return, so the queue may change while the
// caller works with it.
std::optional<std::pair<PendingHistoryQueue::Sequence, PendingAccountHistoryMutation>>
SharedStorage::nextPendingHistoryMutation(PendingHistoryQueue::Sequence after,
                                          PendingHistoryQueue::Sequence upTo) {
    std::lock_guard lock(mutex_);
    return uploadQueueLocked().next(after, upTo);
}

// The id must be in lower case, as upsertMutation writes it.
std::optional<std::pair<PendingHistoryQueue::Sequence, PendingAccountHistoryMutation>>
SharedStorage::pendingHistoryMutation(const std::string& id) {
    std::lock_guard lock(mutex_);
    return uploadQueueLocked().find(id);
}

// Loads, changes and saves under one hold of mutex_, so no other update can come in between. The
// callback must not call a method that takes the mutex, which is not recursive. It is not called
// when there is no snapshot, and nothing is saved if it throws.
bool SharedStorage::updateBootstrapSnapshot(const std::function<void(AccountBootstrapSnapshot&)>& change) {
    std::lock_guard lock(mutex_);
    std::optional<AccountBootstrapSnapshot> snapshot = loadBootstrapSnapshotLocked();
    if (!snapshot) return false;
    change(*snapshot);
    saveBootstrapSnapshotLocked(*snapshot);
    return true;
}

}  // namespace parlendo
