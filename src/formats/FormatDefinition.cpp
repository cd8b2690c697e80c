/*
 * Converts a format to a JSON object and back, with the same five keys on both sides, so a key
 * changed in one function must be changed in the other.
 */
#include "formats/FormatDefinition.h"

namespace parlendo {

json::Json FormatDefinition::toJson() const {
    json::Json object = json::Json::object();
    object["id"] = id;
    object["name"] = name;
    object["description"] = description;
    object["promptRules"] = promptRules;
    object["isFeminine"] = isFeminine;
    return object;
}

FormatDefinition FormatDefinition::fromJson(const json::Json& value) {
    // Checked first, so that a value of another type is reported as such and not as a missing key.
    if (!value.is_object()) throw DecodingError("FormatDefinition: expected an object");
    return FormatDefinition{
        .id = json::requireString(value, "id"),
        .name = json::requireString(value, "name"),
        .description = json::requireString(value, "description"),
        .promptRules = json::requireString(value, "promptRules"),
        .isFeminine = json::requireBool(value, "isFeminine"),
    };
}

}  // namespace parlendo
