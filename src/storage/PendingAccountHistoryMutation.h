#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storage/AccountHistoryEntrySnapshot.h"
#include "support/Date.h"
#include "support/Json.h"

namespace parlendo {

// One queued history change waiting for upload, identified by the entry's id.
struct PendingAccountHistoryMutation {
    enum class Kind { upsert, remove };

    std::string id;  // lower-case canonical UUID text of the entry
    Kind kind = Kind::upsert;
    std::optional<AccountHistoryEntrySnapshot> entry;  // present for upserts
    Date queuedAt;

    // Raw values "upsert" and "delete" ("delete" is a C++ keyword, hence the case name remove).
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view rawValue);

    // Stored form: "entry" may be missing or null and is left out when absent; a "kind" other
    // than the two raw values throws DecodingError.
    json::Json toJson() const;
    static PendingAccountHistoryMutation fromJson(const json::Json& value);

    bool operator==(const PendingAccountHistoryMutation&) const = default;
};

}  // namespace parlendo
