#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/Date.h"
#include "support/Json.h"

// Reads and writes shared by the stored forms of the account cache records.
namespace parlendo::stored {

json::Json date(Date value);
// Missing or null gives nothing; a present value that is not a number throws DecodingError.
std::optional<Date> optionalDate(const json::Json& object, std::string_view key);
// A required JSON object whose every value is a string (a Boolean for the second); throws
// DecodingError otherwise.
std::map<std::string, std::string> requireStringMap(const json::Json& object, std::string_view key);
std::map<std::string, bool> requireBoolMap(const json::Json& object, std::string_view key);
// Missing or null gives nothing; anything but an array throws DecodingError.
const json::Json* optionalArray(const json::Json& object, std::string_view key);
void requireObject(const json::Json& value, std::string_view what);

}  // namespace parlendo::stored
