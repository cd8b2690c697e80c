#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "storage/AccountCustomWordSnapshot.h"
#include "storage/AccountHistoryEntrySnapshot.h"
#include "storage/AccountSettingsSnapshot.h"
#include "support/Date.h"
#include "support/Json.h"

namespace parlendo {

// The account as last downloaded, for the user it belongs to.
struct AccountBootstrapSnapshot {
    std::string userId;
    AccountSettingsSnapshot settings;
    std::vector<AccountCustomWordSnapshot> customWords;  // service order
    std::vector<AccountHistoryEntrySnapshot> history;    // service order
    Date refreshedAt = Date::distantPast();

    // Stored form, all five keys written. Decoding needs "userId" and "settings"; missing or null
    // "customWords"/"history" read as empty and "refreshedAt" as the distant past; any value of the
    // wrong shape (one bad list element included) throws DecodingError.
    json::Json toJson() const;
    static AccountBootstrapSnapshot fromJson(const json::Json& value);
    // The text of toJson() encoded, with these settings in place of its own and no more than
    // historyLimit history entries; nothing when it cannot be encoded. Written entry by entry, so
    // that a long history is not held a second time as a JSON tree.
    std::optional<std::string> encodeStored(const AccountSettingsSnapshot& storedSettings,
                                            std::size_t historyLimit) const;

    bool operator==(const AccountBootstrapSnapshot&) const = default;
};

}  // namespace parlendo
