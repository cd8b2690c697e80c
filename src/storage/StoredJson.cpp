/*
 * Checked lookups of members in JSON objects, turning them into dates, maps and array pointers.
 * The optional readers go through one lookup that treats a null member like a missing one, while
 * the map readers insist on an object and convert each value in turn. Wrong shapes end in a
 * DecodingError whose text starts with the key or label the caller passed.
 */
#include "storage/StoredJson.h"

namespace parlendo::stored {
namespace {

const json::Json* presentMember(const json::Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    // Points into the object, so it is valid only while the object lives and is not changed.
    return &*found;
}

}  // namespace

json::Json date(Date value) {
    return value.secondsSinceReference;
}

std::optional<Date> optionalDate(const json::Json& object, std::string_view key) {
    if (!presentMember(object, key)) return std::nullopt;
    // Only presence was settled above; requireDate looks the key up again and checks the type.
    return json::requireDate(object, key);
}

std::map<std::string, std::string> requireStringMap(const json::Json& object, std::string_view key) {
    const json::Json& map = json::member(object, key);
    if (!map.is_object()) throw DecodingError(std::string(key) + ": expected a dictionary");
    std::map<std::string, std::string> result;
    // A bad value is reported under the outer key, not its own name.
    for (const auto& [name, value] : map.items()) result[name] = json::asString(value, key);
    return result;
}

std::map<std::string, bool> requireBoolMap(const json::Json& object, std::string_view key) {
    const json::Json& map = json::member(object, key);
    if (!map.is_object()) throw DecodingError(std::string(key) + ": expected a dictionary");
    std::map<std::string, bool> result;
    for (const auto& [name, value] : map.items()) result[name] = json::asBool(value, key);
    return result;
}

const json::Json* optionalArray(const json::Json& object, std::string_view key) {
    const json::Json* value = presentMember(object, key);
    if (value && !value->is_array()) throw DecodingError(std::string(key) + ": expected an array");
    return value;
}

void requireObject(const json::Json& value, std::string_view what) {
    if (!value.is_object()) throw DecodingError(std::string(what) + ": expected an object");
}

}  // namespace parlendo::stored
