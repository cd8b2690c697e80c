/*
 * Maps a history entry to a flat JSON object and back, with the two optional names handled apart
 * from the required keys.
 */
#include "storage/AccountHistoryEntrySnapshot.h"

#include "storage/StoredJson.h"

namespace parlendo {

json::Json AccountHistoryEntrySnapshot::toJson() const {
    json::Json object = json::Json::object();
    object["id"] = id;
    object["rawText"] = rawText;
    object["formattedText"] = formattedText;
    object["formatId"] = formatId;
    // An absent name leaves no key at all, and optionalString turns that back into an empty
    // optional, so a round trip keeps absent distinct from an empty string.
    if (formatName) object["formatName"] = *formatName;
    if (hostApp) object["hostApp"] = *hostApp;
    object["timestamp"] = stored::date(timestamp);
    return object;
}

// An entry without its timestamp is rejected, not given a substitute date.
AccountHistoryEntrySnapshot AccountHistoryEntrySnapshot::fromJson(const json::Json& value) {
    stored::requireObject(value, "AccountHistoryEntrySnapshot");
    return AccountHistoryEntrySnapshot{
        .id = json::requireString(value, "id"),
        .rawText = json::requireString(value, "rawText"),
        .formattedText = json::requireString(value, "formattedText"),
        .formatId = json::requireString(value, "formatId"),
        .formatName = json::optionalString(value, "formatName"),
        .hostApp = json::optionalString(value, "hostApp"),
        .timestamp = json::requireDate(value, "timestamp"),
    };
}

}  // namespace parlendo
