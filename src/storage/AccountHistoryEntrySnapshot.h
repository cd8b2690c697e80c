#pragma once

#include <optional>
#include <string>

#include "support/Date.h"
#include "support/Json.h"

namespace parlendo {

// One history entry of the account: a clip with a text identifier.
struct AccountHistoryEntrySnapshot {
    std::string id;
    std::string rawText;
    std::string formattedText;
    std::string formatId;
    std::optional<std::string> formatName;
    std::optional<std::string> hostApp;
    Date timestamp;

    // Stored form: "formatName" and "hostApp" may be missing or null and are left out when
    // absent; the other keys are required.
    json::Json toJson() const;
    static AccountHistoryEntrySnapshot fromJson(const json::Json& value);

    bool operator==(const AccountHistoryEntrySnapshot&) const = default;
};

}  // namespace parlendo
