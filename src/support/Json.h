#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/Date.h"
#include "support/Error.h"
#include "support/Uuid.h"

// JSON with the platform encoder's and decoder's conventions:
// - member order as inserted (ordered_json), compact output, non-ASCII written raw;
// - every "/" written as "\/";
// - non-finite numbers and invalid UTF-8 make a value impossible to encode;
// - strict typed reads: an integer member needs an integer literal, a Boolean needs true or
//   false, an optional member that is present with the wrong type fails the record;
// - enum cases with a payload as {"case":{"_0":value}}.
namespace parlendo::json {

using Json = nlohmann::ordered_json;

// Compact text of the value, or nothing when it cannot be encoded (a non-finite number, or a
// string that is not valid UTF-8).
std::optional<std::string> encode(const Json& value);
// As encode(), appending to out; returns false (out unchanged) when it cannot be encoded.
bool appendEncoded(std::string& out, const Json& value);

// Pieces for writers that emit JSON text directly (hot paths that must not build a tree).
// appendString writes a quoted string with the escapes above ("\/" included); it returns false
// on invalid UTF-8, appendDouble on a non-finite number. On false, out may hold a partial write.
bool appendString(std::string& out, std::string_view text);
bool appendDouble(std::string& out, double value);
void appendInt64(std::string& out, std::int64_t value);

// Parses text in linear time; throws DecodingError when it is not JSON, holds a number outside the double
// range, an object of over 100 000 members, or nesting over 512 levels. No library exception escapes.
Json parse(std::string_view text);

// Strict member reads of an object. Each throws DecodingError naming the key when the member
// is missing (required only), null (required only) or of the wrong type.
const Json& member(const Json& object, std::string_view key);  // required and not null
std::string requireString(const Json& object, std::string_view key);
std::int64_t requireInt64(const Json& object, std::string_view key);
double requireDouble(const Json& object, std::string_view key);  // integers accepted
bool requireBool(const Json& object, std::string_view key);
Uuid requireUuid(const Json& object, std::string_view key);
Date requireDate(const Json& object, std::string_view key);  // seconds since 2001 as a number

// Optional members: missing or null gives nothing; a present value of the wrong type throws.
std::optional<std::string> optionalString(const Json& object, std::string_view key);
std::optional<std::int64_t> optionalInt64(const Json& object, std::string_view key);
std::optional<double> optionalDouble(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
std::optional<Uuid> optionalUuid(const Json& object, std::string_view key);

// Typed reads of a single value.
std::string asString(const Json& value, std::string_view what);
std::int64_t asInt64(const Json& value, std::string_view what);
double asDouble(const Json& value, std::string_view what);
bool asBool(const Json& value, std::string_view what);

// Enum cases with one payload: {"<case>":{"_0":payload}}.
Json enumCase(std::string_view caseName, Json payload);
// Finds which of the candidate case names the object holds. Members with other names are
// ignored; unless exactly one candidate is present it throws DecodingError with the text
// "Invalid number of keys found, expected one.". Returns the case name and its "_0" payload,
// which points into value.
std::pair<std::string, const Json*> decodeEnumCase(const Json& value,
                                                   std::initializer_list<std::string_view> cases);

}  // namespace parlendo::json
