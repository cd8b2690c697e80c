/*
 * Converts a queued history change to and from the JSON object that is one line of the pending
 * queue's file. PendingHistoryQueue writes what toJson gives and replays it through fromJson,
 * whose DecodingError makes it count the line as unreadable and go on.
 */
#include "storage/PendingAccountHistoryMutation.h"

#include "storage/StoredJson.h"

namespace parlendo {

std::string_view PendingAccountHistoryMutation::rawValue(Kind kind) {
    return kind == Kind::upsert ? "upsert" : "delete";
}

// Matches exactly, case included: "Delete" gives nothing, which fromJson turns into a
// DecodingError.
std::optional<PendingAccountHistoryMutation::Kind> PendingAccountHistoryMutation::kindFromRawValue(
    std::string_view rawValue) {
    if (rawValue == "upsert") return Kind::upsert;
    if (rawValue == "delete") return Kind::remove;
    return std::nullopt;
}

json::Json PendingAccountHistoryMutation::toJson() const {
    json::Json object = json::Json::object();
    object["id"] = id;
    object["kind"] = std::string(rawValue(kind));
    if (entry) object["entry"] = entry->toJson();
    // The queue erases a change only for an equal id and queuedAt, so this must read back as the
    // same date.
    object["queuedAt"] = stored::date(queuedAt);
    return object;
}

PendingAccountHistoryMutation PendingAccountHistoryMutation::fromJson(const json::Json& value) {
    stored::requireObject(value, "PendingAccountHistoryMutation");
    const std::string kindText = json::requireString(value, "kind");
    const std::optional<Kind> decodedKind = kindFromRawValue(kindText);
    if (!decodedKind) throw DecodingError("Cannot initialize Kind from invalid String value " + kindText);
    std::optional<AccountHistoryEntrySnapshot> decodedEntry;
    if (auto found = value.find("entry"); found != value.end() && !found->is_null()) {
        decodedEntry = AccountHistoryEntrySnapshot::fromJson(*found);
    }
    return PendingAccountHistoryMutation{
        .id = json::requireString(value, "id"),
        .kind = *decodedKind,
        .entry = std::move(decodedEntry),
        .queuedAt = json::requireDate(value, "queuedAt"),
    };
}

}  // namespace parlendo
