#include <algorithm>

#include "storage/SharedStorage.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr std::string_view kSnapshotKey = "accountBootstrapSnapshot";
constexpr std::string_view kSnapshotUserIdKey = "accountBootstrapSnapshotUserId";
constexpr std::string_view kLastRefreshKey = "accountBootstrapLastRefresh";
constexpr std::string_view kLastErrorKey = "accountBootstrapLastError";
constexpr std::string_view kPendingMutationsKey = "pendingAccountHistoryMutations";
// Stored queues that did not decode whole, each kept here (a list, oldest first) before the queue
// key was first written over, so that a change the program cannot read is never thrown away.
constexpr std::string_view kPendingMutationsBackupKey = "pendingAccountHistoryMutations.undecodable";
constexpr std::string_view kImportCompletionsKey = "accountHistoryImportCompletions";

// Account identifiers that are not UUID text get a fresh random UUID on every conversion.
Uuid localId(const std::string& accountId) {
    if (std::optional<Uuid> parsed = Uuid::parse(accountId)) return *parsed;
    return Uuid::random();
}

bool isNumber(const PropertyValue& value) {
    return value.is<std::int64_t>() || value.is<double>();
}

// The stored queue as far as it decodes: its readable mutations in order, and whether every part
// of the stored value was read.
struct DecodedQueue {
    std::vector<PendingAccountHistoryMutation> mutations;
    bool complete = true;
};

std::optional<json::Json> parsedData(const PropertyValue& stored) {
    const Bytes* data = stored.getIf<Bytes>();
    if (data == nullptr) return std::nullopt;
    try {
        return json::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

DecodedQueue decodeQueue(const std::optional<PropertyValue>& stored) {
    if (!stored) return {};
    const std::optional<json::Json> array = parsedData(*stored);
    if (!array || !array->is_array()) return {.mutations = {}, .complete = false};
    DecodedQueue queue;
    // One unreadable change does not hide the others: they are still sent.
    for (const json::Json& element : *array) {
        try {
            queue.mutations.push_back(PendingAccountHistoryMutation::fromJson(element));
        } catch (const DecodingError&) {
            queue.complete = false;
        }
    }
    return queue;
}

}  // namespace

void SharedStorage::logQueueMovedAside(std::string movedTo, LogSite site) {
    log_.log("storage.pendingHistory.movedAside", PipelineLogLevel::warning, "persistence", std::nullopt,
             "Queued account history changes could not all be decoded; the stored queue was kept aside",
             {{"movedTo", PipelineLogValue::string(std::move(movedTo))}}, site);
}

std::vector<std::string> SharedStorage::moveQueueIntoItsJournalLocked() {
    const std::optional<PropertyValue> stored = cache_.object(kPendingMutationsKey);
    if (!stored) return {};
    const DecodedQueue decoded = decodeQueue(stored);
    // Kept where it is, read into memory, when there is no journal on disk to take it.
    const bool added = uploadQueue_->add(decoded.mutations);
    if (!uploadQueue_->file() || !added) return {};
    const bool movedAside = moveUndecodableQueueAside();
    cache_.remove(kPendingMutationsKey);
    if (!movedAside) return {};
    return {std::string(kPendingMutationsBackupKey)};
}

void SharedStorage::saveBootstrapSnapshot(const AccountBootstrapSnapshot& snapshot) {
    std::lock_guard lock(mutex_);
    saveBootstrapSnapshotLocked(snapshot);
}

void SharedStorage::saveBootstrapSnapshotLocked(const AccountBootstrapSnapshot& snapshot) {
    if (!writeBootstrapSnapshotLocked(snapshot)) return;
    // Each write rewrites the defaults file: skip the one that would change nothing, as when the
    // synchronisation updates the cached copy of the same user after every upload.
    const PropertyValue userId(snapshot.userId);
    if (cache_.object(kSnapshotUserIdKey) != userId) cache_.set(kSnapshotUserIdKey, userId);
    cache_.set(kLastRefreshKey, snapshot.refreshedAt.unixSeconds());
    cache_.remove(kLastErrorKey);
}

bool SharedStorage::writeBootstrapSnapshotLocked(const AccountBootstrapSnapshot& snapshot) {
    // A fetched or answered copy of the account must not bring back the default the user has
    // since picked and the service has not yet taken.
    AccountSettingsSnapshot settings = snapshot.settings;
    if (std::optional<std::string> picked = pendingAccountDefaultFormatIdLocked(snapshot.userId))
        settings.defaultFormatId = std::move(*picked);
    // An account of many thousand clips would otherwise make every write of the cache costly.
    const std::optional<std::string> text = snapshot.encodeStored(settings, kHistoryLimit);
    if (!text) return false;
    cache_.set(kSnapshotKey, Bytes(text->begin(), text->end()));
    return true;
}

std::optional<AccountBootstrapSnapshot> SharedStorage::loadBootstrapSnapshot() {
    std::lock_guard lock(mutex_);
    return loadBootstrapSnapshotLocked();
}

std::optional<AccountBootstrapSnapshot> SharedStorage::loadBootstrapSnapshotLocked() {
    const std::optional<json::Json> stored = readJson(cache_, kSnapshotKey);
    if (!stored) return std::nullopt;
    try {
        return AccountBootstrapSnapshot::fromJson(*stored);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::optional<Date> SharedStorage::bootstrapLastRefresh() {
    std::lock_guard lock(mutex_);
    const double seconds = cache_.doubleValue(kLastRefreshKey);
    // Also false for NaN: only a positive time counts as a refresh.
    if (!(seconds > 0)) return std::nullopt;
    return Date::fromUnix(seconds);
}

void SharedStorage::setBootstrapLastError(std::optional<std::string_view> message) {
    std::lock_guard lock(mutex_);
    const std::string trimmed = text::trimWhitespaceAndNewlines(message.value_or(""));
    if (trimmed.empty()) {
        cache_.remove(kLastErrorKey);
    } else {
        cache_.set(kLastErrorKey, trimmed);
    }
}

std::optional<std::string> SharedStorage::bootstrapLastError() {
    std::lock_guard lock(mutex_);
    return cache_.stringValue(kLastErrorKey);
}

void SharedStorage::clearAccountCaches() {
    std::lock_guard lock(mutex_);
    for (std::string_view key : {kSnapshotKey, kSnapshotUserIdKey, kLastRefreshKey, kLastErrorKey}) {
        cache_.remove(key);
    }
}

std::vector<PendingAccountHistoryMutation> SharedStorage::loadPendingHistoryMutations() {
    std::lock_guard lock(mutex_);
    return uploadQueueLocked().all();
}

void SharedStorage::savePendingHistoryMutations(const std::vector<PendingAccountHistoryMutation>& mutations) {
    std::lock_guard lock(mutex_);
    uploadQueueLocked().replaceAll(mutations);
}

bool SharedStorage::moveUndecodableQueueAside() {
    std::optional<PropertyValue> stored = cache_.object(kPendingMutationsKey);
    if (!stored || decodeQueue(stored).complete) return false;
    PropertyArray kept = cache_.arrayValue(kPendingMutationsBackupKey).value_or(PropertyArray{});
    kept.push_back(std::move(*stored));
    cache_.set(kPendingMutationsBackupKey, std::move(kept));
    return true;
}

void SharedStorage::enqueueHistoryUpsert(const TranscriptionEntry& entry) {
    std::lock_guard lock(mutex_);
    uploadQueueLocked().add({upsertMutation(entry, clock_.now())});
}

void SharedStorage::enqueueHistoryDelete(const Uuid& id) {
    std::lock_guard lock(mutex_);
    uploadQueueLocked().add({PendingAccountHistoryMutation{
        .id = id.lower(),
        .kind = PendingAccountHistoryMutation::Kind::remove,
        .entry = std::nullopt,
        .queuedAt = clock_.now(),
    }});
}

PropertyDictionary SharedStorage::historyImportCompletionsLocked() {
    std::optional<PropertyDictionary> stored = defaults_.dictionaryValue(kImportCompletionsKey);
    if (!stored) return {};
    const bool allNumbers =
        std::all_of(stored->begin(), stored->end(), [](const auto& item) { return isNumber(item.second); });
    if (!allNumbers) return {};
    return std::move(*stored);
}

bool SharedStorage::hasCompletedHistoryImport(std::string_view userId) {
    std::lock_guard lock(mutex_);
    return historyImportCompletionsLocked().contains(std::string(userId));
}

void SharedStorage::markHistoryImportCompleted(std::string_view userId) {
    std::lock_guard lock(mutex_);
    PropertyDictionary completions = historyImportCompletionsLocked();
    completions[std::string(userId)] = clock_.now().unixSeconds();
    defaults_.set(kImportCompletionsKey, std::move(completions));
}

std::optional<AccountBootstrapSnapshot> SharedStorage::currentUserSnapshotLocked() {
    const SharedAuthState auth = loadAuthStateLocked();
    // A stored user identifier is enough here; the enabled flag is not consulted.
    if (!auth.hasUserId()) return std::nullopt;
    std::optional<AccountBootstrapSnapshot> snapshot = loadBootstrapSnapshotLocked();
    // User identifiers are compared exactly, as the authentication service issues them.
    if (!snapshot || snapshot->userId != *auth.userId) return std::nullopt;
    return snapshot;
}

std::optional<AccountSettingsSnapshot> SharedStorage::currentAccountSettings() {
    std::lock_guard lock(mutex_);
    return currentAccountSettingsLocked();
}

std::optional<AccountSettingsSnapshot> SharedStorage::currentAccountSettingsLocked() {
    std::optional<AccountBootstrapSnapshot> snapshot = currentUserSnapshotLocked();
    // Settings never changed on the service leave the local settings in force.
    if (!snapshot || !snapshot->settings.updatedAt) return std::nullopt;
    return std::move(snapshot->settings);
}

std::vector<WordReplacement> SharedStorage::accountCustomWords() {
    std::lock_guard lock(mutex_);
    return accountCustomWordsLocked();
}

std::vector<WordReplacement> SharedStorage::accountCustomWordsLocked() {
    const std::optional<AccountBootstrapSnapshot> snapshot = currentUserSnapshotLocked();
    if (!snapshot) return {};
    std::vector<WordReplacement> words;
    words.reserve(snapshot->customWords.size());
    for (const AccountCustomWordSnapshot& word : snapshot->customWords) {
        words.emplace_back(localId(word.id), word.original, word.replacement);
    }
    return words;
}

std::vector<TranscriptionEntry> SharedStorage::accountHistoryEntries() {
    std::lock_guard lock(mutex_);
    return accountHistoryEntriesLocked();
}

std::vector<TranscriptionEntry> SharedStorage::accountHistoryEntriesLocked() {
    std::optional<AccountBootstrapSnapshot> snapshot = currentUserSnapshotLocked();
    if (!snapshot) return {};
    std::vector<TranscriptionEntry> entries;
    entries.reserve(snapshot->history.size());
    for (AccountHistoryEntrySnapshot& entry : snapshot->history) {
        entries.push_back(TranscriptionEntry{.id = localId(entry.id),
                                             .rawText = std::move(entry.rawText),
                                             .formattedText = std::move(entry.formattedText),
                                             .formatId = std::move(entry.formatId),
                                             .formatName = std::move(entry.formatName),
                                             .hostApp = std::move(entry.hostApp),
                                             .timestamp = entry.timestamp});
    }
    return entries;
}

}  // namespace parlendo
