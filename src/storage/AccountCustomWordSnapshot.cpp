/*
 * Maps a custom word to a flat JSON object of three strings and back; the names written have to
 * match those read, or stored words no longer decode.
 */
#include "storage/AccountCustomWordSnapshot.h"

#include "storage/StoredJson.h"

namespace parlendo {

json::Json AccountCustomWordSnapshot::toJson() const {
    json::Json object = json::Json::object();
    object["id"] = id;
    object["original"] = original;
    object["replacement"] = replacement;
    return object;
}

// An exception leaves before any record exists, so callers never see a half-filled word.
AccountCustomWordSnapshot AccountCustomWordSnapshot::fromJson(const json::Json& value) {
    stored::requireObject(value, "AccountCustomWordSnapshot");
    return AccountCustomWordSnapshot{
        .id = json::requireString(value, "id"),
        .original = json::requireString(value, "original"),
        .replacement = json::requireString(value, "replacement"),
    };
}

}  // namespace parlendo
