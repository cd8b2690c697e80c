/*
 * Maps the account's settings to a JSON object with two nested objects, one for rules and one for
 * flags, and back.
 */
#include "storage/AccountSettingsSnapshot.h"

#include "storage/StoredJson.h"

namespace parlendo {

json::Json AccountSettingsSnapshot::toJson() const {
    json::Json object = json::Json::object();
    object["defaultFormatId"] = defaultFormatId;
    // The empty object is set before the loop so that an empty map still leaves its key behind;
    // fromJson requires the key and would throw without it. The flags below follow the same
    // pattern.
    object["appFormatRules"] = json::Json::object();
    for (const auto& [prefix, formatId] : appFormatRules) object["appFormatRules"][prefix] = formatId;
    object["experimentalFlags"] = json::Json::object();
    for (const auto& [name, flag] : experimentalFlags) object["experimentalFlags"][name] = flag;
    if (updatedAt) object["updatedAt"] = stored::date(*updatedAt);
    return object;
}

AccountSettingsSnapshot AccountSettingsSnapshot::fromJson(const json::Json& value) {
    stored::requireObject(value, "AccountSettingsSnapshot");
    return AccountSettingsSnapshot{
        .defaultFormatId = json::requireString(value, "defaultFormatId"),
        .appFormatRules = stored::requireStringMap(value, "appFormatRules"),
        .experimentalFlags = stored::requireBoolMap(value, "experimentalFlags"),
        .updatedAt = stored::optionalDate(value, "updatedAt"),
    };
}

}  // namespace parlendo
