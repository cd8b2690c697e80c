/*
 * Turns JSON from the account service into snapshot structs, and snapshot data back into request
 * bodies. Each decode function parses the body, checks that its top level is an object and passes
 * it to converters, which read member by member and throw at the first one that does not fit, so a
 * caller gets a whole result or an exception. The encode functions build a JSON value and end in
 * encoded, which returns the text or throws. Nothing is kept between calls.
 */
#include "account/AccountWireFormat.h"

#include <optional>

#include "services/ProxyRequestBodies.h"
#include "support/Json.h"

namespace parlendo::accountwire {
namespace {

// The text in what serves only the error message. The converters call this before they look up
// members, since a lookup by key needs an object.
void requireObject(const json::Json& value, std::string_view what) {
    if (!value.is_object()) {
        throw DecodingError(std::string("The data couldn\u2019t be read because it isn\u2019t in the correct "
                                        "format. (Expected to decode ") +
                            std::string(what) + " but found another value instead.)");
    }
}

json::Json parseObject(std::string_view body, std::string_view what) {
    json::Json value = json::parse(body);
    requireObject(value, what);
    return value;
}

// Absent or null gives nothing, but a text that is no date throws instead of passing as absent:
// null yields nullopt, "yesterday" yields DecodingError.
std::optional<Date> optionalDate(const json::Json& object, std::string_view key) {
    const std::optional<std::string> text = json::optionalString(object, key);
    if (!text) return std::nullopt;
    // A fraction of a second is allowed but not needed; either way the zone must be given.
    if (std::optional<Date> date = parseIso8601(*text, true)) return date;
    throw DecodingError("Invalid ISO-8601 date: " + *text);
}

Date requireDate(const json::Json& object, std::string_view key) {
    json::requireString(object, key);  // the type error of a missing, null or non-text member
    // Never empty here: requireString has already thrown for an absent or null member, and
    // optionalDate throws for a text it cannot parse.
    return *optionalDate(object, key);
}

// Absent or null reads as empty; otherwise an object whose every value has the type.
template <typename Value>
std::map<std::string, Value> optionalMap(const json::Json& object, std::string_view key) {
    std::map<std::string, Value> values;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return values;
    requireObject(*found, std::string("a dictionary for key \"") + std::string(key) + "\"");
    for (const auto& [name, value] : found->items()) {
        // Chosen at compile time, because a text could not be put into a map of bool. Every Value
        // other than bool takes the text branch, so a further value type would need a branch of
        // its own.
        if constexpr (std::is_same_v<Value, bool>) {
            values.emplace(name, json::asBool(value, name));
        } else {
            values.emplace(name, json::asString(value, name));
        }
    }
    return values;
}

AccountSettingsSnapshot settingsFrom(const json::Json& object) {
    requireObject(object, "settings");
    // The initializers run in the order written, so with several bad members the first decides the
    // error. Only defaultFormatId must be present; without the others the result has empty maps
    // and no update time.
    return AccountSettingsSnapshot{
        .defaultFormatId = json::requireString(object, "defaultFormatId"),
        .appFormatRules = optionalMap<std::string>(object, "appFormatRules"),
        .experimentalFlags = optionalMap<bool>(object, "experimentalFlags"),
        .updatedAt = optionalDate(object, "updatedAt"),
    };
}

AccountCustomWordSnapshot customWordFrom(const json::Json& object) {
    requireObject(object, "a custom word");
    return AccountCustomWordSnapshot{
        .id = json::requireString(object, "id"),
        .original = json::requireString(object, "original"),
        .replacement = json::requireString(object, "replacement"),
    };
}

// Only formatName and hostApp may be missing; an entry lacking another member is refused, and with
// it the whole list it came in.
AccountHistoryEntrySnapshot historyEntryFrom(const json::Json& object) {
    requireObject(object, "a history entry");
    return AccountHistoryEntrySnapshot{
        .id = json::requireString(object, "id"),
        .rawText = json::requireString(object, "rawText"),
        .formattedText = json::requireString(object, "formattedText"),
        .formatId = json::requireString(object, "formatId"),
        .formatName = json::optionalString(object, "formatName"),
        .hostApp = json::optionalString(object, "hostApp"),
        .timestamp = requireDate(object, "timestamp"),
    };
}

// The caller names Element, and Convert is deduced. The array's order is kept, and an empty array
// gives an empty vector. An exception from convert leaves the function, so if the second of three
// words has no id, the first is discarded too.
template <typename Element, typename Convert>
std::vector<Element> requireList(const json::Json& object, std::string_view key, Convert convert) {
    const json::Json& list = json::member(object, key);
    if (!list.is_array()) {
        throw DecodingError(std::string("The data couldn\u2019t be read because it isn\u2019t in the correct "
                                        "format. (Expected to decode an array for key \"") +
                            std::string(key) + "\" but found another value instead.)");
    }
    std::vector<Element> elements;
    elements.reserve(list.size());
    for (const json::Json& element : list) elements.push_back(convert(element));
    return elements;
}

json::Json wordJson(const AccountCustomWordSnapshot& word) {
    json::Json object = json::Json::object();
    object["id"] = word.id;
    object["original"] = word.original;
    object["replacement"] = word.replacement;
    return object;
}

std::string encoded(const json::Json& value) {
    std::optional<std::string> text = json::encode(value);
    if (!text) throw EncodingError();
    // Without the move the text would be copied, since *text is not a local variable that return
    // moves by itself.
    return std::move(*text);
}

}  // namespace

// The caller supplies refreshedAt because it is not read from the body. The settings and both
// lists must be present, though the lists may be empty.
AccountBootstrapSnapshot decodeBootstrap(std::string_view body, Date refreshedAt) {
    const json::Json object = parseObject(body, "the account bootstrap");
    return AccountBootstrapSnapshot{
        .userId = json::requireString(object, "userId"),
        .settings = settingsFrom(json::member(object, "settings")),
        .customWords = requireList<AccountCustomWordSnapshot>(object, "customWords", customWordFrom),
        .history = requireList<AccountHistoryEntrySnapshot>(object, "history", historyEntryFrom),
        .refreshedAt = refreshedAt,
    };
}

AccountSettingsSnapshot decodeSettings(std::string_view body) {
    return settingsFrom(parseObject(body, "the account settings"));
}

std::vector<AccountCustomWordSnapshot> decodeCustomWords(std::string_view body) {
    const json::Json object = parseObject(body, "the custom words");
    return requireList<AccountCustomWordSnapshot>(object, "words", customWordFrom);
}

AccountHistoryEntrySnapshot decodeHistoryEntry(std::string_view body) {
    return historyEntryFrom(parseObject(body, "a history entry"));
}

std::string encodeSettingsUpdate(std::string_view defaultFormatId,
                                 const std::map<std::string, std::string>& appFormatRules,
                                 const std::map<std::string, bool>& experimentalFlags) {
    // The stored form without an update time is exactly the request's body.
    const AccountSettingsSnapshot settings{.defaultFormatId = std::string(defaultFormatId),
                                           .appFormatRules = appFormatRules,
                                           .experimentalFlags = experimentalFlags,
                                           .updatedAt = std::nullopt};
    return encoded(settings.toJson());
}

std::string encodeCustomWordsUpdate(const std::vector<AccountCustomWordSnapshot>& words) {
    // Made an array from the start, so that having no words gives an empty list under "words"
    // rather than null.
    json::Json list = json::Json::array();
    for (const AccountCustomWordSnapshot& word : words) list.push_back(wordJson(word));
    json::Json object = json::Json::object();
    object["words"] = std::move(list);
    return encoded(object);
}

std::string encodeHistoryEntryCreate(const AccountHistoryEntrySnapshot& entry) {
    json::Json object = json::Json::object();
    object["id"] = entry.id;
    object["rawText"] = entry.rawText;
    object["formattedText"] = entry.formattedText;
    object["formatId"] = entry.formatId;
    if (entry.formatName) object["formatName"] = *entry.formatName;
    if (entry.hostApp) object["hostApp"] = *entry.hostApp;
    // A clip taken at 10:15:30.75 is sent as 10:15:30, so the sent time can differ from the local
    // one by less than a second.
    object["timestamp"] = iso8601WholeSeconds(entry.timestamp);
    return encoded(object);
}

}  // namespace parlendo::accountwire
