#pragma once

#include <map>
#include <optional>
#include <string>

#include "support/Date.h"
#include "support/Json.h"

namespace parlendo {

// The account's settings as cached: they take precedence over the local ones while they belong
// to the signed-in user and carry an update time.
struct AccountSettingsSnapshot {
    std::string defaultFormatId;
    std::map<std::string, std::string> appFormatRules;  // bundle-identifier prefix -> format id
    std::map<std::string, bool> experimentalFlags;
    std::optional<Date> updatedAt;  // absent: never changed on the service

    // Stored form: dates as seconds since 2001; "updatedAt" left out when absent. Decoding needs
    // the three other keys and throws DecodingError on any missing or ill-typed value.
    json::Json toJson() const;
    static AccountSettingsSnapshot fromJson(const json::Json& value);

    bool operator==(const AccountSettingsSnapshot&) const = default;
};

}  // namespace parlendo
