// Strict typed reads of parsed JSON. Error descriptions follow the platform decoder: its
// localized sentence, then what was expected where, naming the key.
#include <limits>

#include <fmt/format.h>

#include "support/Json.h"

namespace parlendo::json {
namespace {

// Turns parsed JSON into typed C++ values and throws DecodingError when a value is missing, null
// or of the wrong kind. The require functions fetch through member(), the optional ones through
// optionalMember(), and the as functions take a value already in hand; all three then use the same
// read functions, so the type rules stay the same on each route. A Place travels beside the value
// and serves only the error text. enumCase() and decodeEnumCase() write and read an enumeration
// case as an object holding its payload under "_0".
constexpr std::string_view kMissing = "The data couldn’t be read because it is missing.";
constexpr std::string_view kWrongFormat = "The data couldn’t be read because it isn’t in the correct format.";

// Where a value was read from, formatted only when an error is reported.
struct Place {
    // Borrowed, not copied: the text must outlive the read. describe() copies it into the message
    // before the throw.
    std::string_view name;
    // Chooses the wording: with true, id becomes key "id" in quotes; with false the name stands as
    // it is, as in "the record".
    bool isKey;
};

std::string describe(Place place) {
    return place.isKey ? fmt::format("key \"{}\"", place.name) : std::string(place.name);
}

std::string_view found(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a Boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "a dictionary";
        default:
            return "an unsupported value";
    }
}

// Being noreturn, it can end a read function that has no value left to return, as in readInt64.
[[noreturn]] void typeMismatch(std::string_view expected, Place place, const Json& value) {
    throw DecodingError(fmt::format("{} (Expected to decode {} for {} but found {} instead.)", kWrongFormat,
                                    expected, describe(place), found(value)));
}

[[noreturn]] void valueNotFound(std::string_view expected, Place place) {
    throw DecodingError(
        fmt::format("{} (Expected {} for {} but found null instead.)", kMissing, expected, describe(place)));
}

[[noreturn]] void keyNotFound(std::string_view key) {
    throw DecodingError(fmt::format("{} (No value associated with key \"{}\".)", kMissing, key));
}

// Null means only that the key is absent; a key holding JSON null gives a pointer to that null
// value, so callers test both. The pointer leads into object and is good only while object lives
// unchanged.
const Json* find(const Json& object, std::string_view key) {
    if (!object.is_object()) typeMismatch("Dictionary", Place{"the record", false}, object);
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string readString(const Json& value, Place place) {
    if (value.is_null()) valueNotFound("String value", place);
    if (!value.is_string()) typeMismatch("String", place, value);
    return value.get<std::string>();
}

std::int64_t readInt64(const Json& value, Place place) {
    if (value.is_null()) valueNotFound("Int64 value", place);
    // Must come before the is_number_integer test, which is also true for unsigned numbers:
    // 9223372036854775808, one above the Int64 maximum, would otherwise be converted to a negative
    // number instead of being refused.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw DecodingError(fmt::format("{} (Parsed JSON number <{}> for {} does not fit in Int64.)",
                                            kWrongFormat, number, describe(place)));
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    // Any number stored as floating point is refused, even a whole one such as 3.0; nothing is
    // rounded.
    if (value.is_number_float()) {
        throw DecodingError(fmt::format("{} (Parsed JSON number <{}> for {} does not fit in Int64.)",
                                        kWrongFormat, value.get<double>(), describe(place)));
    }
    typeMismatch("Int64", place, value);
}

double readDouble(const Json& value, Place place) {
    if (value.is_null()) valueNotFound("Double value", place);
    // Integers pass too: 7 reads as 7.0, and beyond 2^53 the nearest double is taken.
    if (!value.is_number()) typeMismatch("Double", place, value);
    return value.get<double>();
}

bool readBool(const Json& value, Place place) {
    if (value.is_null()) valueNotFound("Bool value", place);
    // Strict: the numbers 0 and 1 are not taken for Booleans.
    if (!value.is_boolean()) typeMismatch("Bool", place, value);
    return value.get<bool>();
}

Uuid readUuid(const Json& value, Place place) {
    if (value.is_null()) valueNotFound("UUID value", place);
    if (!value.is_string()) typeMismatch("UUID", place, value);
    if (auto uuid = Uuid::parse(value.get_ref<const std::string&>())) return *uuid;
    throw DecodingError(fmt::format("{} (Attempted to decode UUID from invalid UUID string for {}.)",
                                    kWrongFormat, describe(place)));
}

Date readDate(const Json& value, Place place) {
    if (value.is_null()) valueNotFound("Date value", place);
    if (!value.is_number()) typeMismatch("Date", place, value);
    // The number goes into Date unchanged; a date written as a string has already failed as a
    // mismatch.
    return Date{value.get<double>()};
}

// An absent key and a null both give nullopt, but a present value of the wrong type still throws,
// as does an object that is not a dictionary. The call inside decltype is never run; it only names
// the result type.
template <typename Read>
auto optionalMember(const Json& object, std::string_view key, Read read)
    -> std::optional<decltype(read(object, Place{}))> {
    const Json* value = find(object, key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return read(*value, Place{key, true});
}

}  // namespace

// Refuses null here, so a require function reports "Expected a value" for it; the more specific
// null texts of the read functions are reached through the as functions. The reference points into
// object.
const Json& member(const Json& object, std::string_view key) {
    const Json* value = find(object, key);
    if (value == nullptr) keyNotFound(key);
    if (value->is_null()) valueNotFound("a value", Place{key, true});
    return *value;
}

std::string requireString(const Json& object, std::string_view key) {
    return readString(member(object, key), Place{key, true});
}
std::int64_t requireInt64(const Json& object, std::string_view key) {
    return readInt64(member(object, key), Place{key, true});
}
double requireDouble(const Json& object, std::string_view key) {
    return readDouble(member(object, key), Place{key, true});
}
bool requireBool(const Json& object, std::string_view key) {
    return readBool(member(object, key), Place{key, true});
}
Uuid requireUuid(const Json& object, std::string_view key) {
    return readUuid(member(object, key), Place{key, true});
}
Date requireDate(const Json& object, std::string_view key) {
    return readDate(member(object, key), Place{key, true});
}

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    return optionalMember(object, key, readString);
}
std::optional<std::int64_t> optionalInt64(const Json& object, std::string_view key) {
    return optionalMember(object, key, readInt64);
}
std::optional<double> optionalDouble(const Json& object, std::string_view key) {
    return optionalMember(object, key, readDouble);
}
std::optional<bool> optionalBool(const Json& object, std::string_view key) {
    return optionalMember(object, key, readBool);
}
std::optional<Uuid> optionalUuid(const Json& object, std::string_view key) {
    return optionalMember(object, key, readUuid);
}

// The as functions suit values without a key of their own, such as array elements; what appears
// unquoted in the error.
std::string asString(const Json& value, std::string_view what) {
    return readString(value, Place{what, false});
}
std::int64_t asInt64(const Json& value, std::string_view what) {
    return readInt64(value, Place{what, false});
}
double asDouble(const Json& value, std::string_view what) {
    return readDouble(value, Place{what, false});
}
bool asBool(const Json& value, std::string_view what) {
    return readBool(value, Place{what, false});
}

// For example, the case "text" with payload "hi" becomes {"text":{"_0":"hi"}}, the shape
// decodeEnumCase() takes apart.
Json enumCase(std::string_view caseName, Json payload) {
    Json inner = Json::object();
    inner["_0"] = std::move(payload);
    Json outer = Json::object();
    outer[std::string(caseName)] = std::move(inner);
    return outer;
}

// The name is returned as a copy, but the payload pointer leads into value, which must outlive its
// use.
std::pair<std::string, const Json*> decodeEnumCase(const Json& value,
                                                   std::initializer_list<std::string_view> cases) {
    if (!value.is_object()) typeMismatch("Dictionary", Place{"the enumeration", false}, value);
    const Json* chosen = nullptr;
    std::string_view chosenName;
    int present = 0;
    for (const std::string_view name : cases) {
        const auto it = value.find(name);
        if (it == value.end()) continue;
        ++present;
        chosen = &*it;
        chosenName = name;
    }
    // Only keys listed in cases are counted. With cases a and b, an object holding a and x decodes
    // as a, while one holding both a and b, or neither, throws. Past this line chosen is not null.
    if (present != 1) throw DecodingError("Invalid number of keys found, expected one.");
    if (!chosen->is_object()) typeMismatch("Dictionary", Place{chosenName, true}, *chosen);
    const auto payload = chosen->find("_0");
    // Only an absent "_0" is refused; a null payload is returned as a pointer to JSON null, left
    // for the caller's own read to judge.
    if (payload == chosen->end()) keyNotFound("_0");
    return {std::string(chosenName), &*payload};
}

}  // namespace parlendo::json
