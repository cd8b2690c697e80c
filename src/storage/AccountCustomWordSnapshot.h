#pragma once

#include <string>

#include "support/Json.h"

namespace parlendo {

// One custom word of the account. The id is the service's text (a lower-case UUID for words
// uploaded from here), not necessarily a UUID.
struct AccountCustomWordSnapshot {
    std::string id;
    std::string original;
    std::string replacement;

    // All three keys are required.
    json::Json toJson() const;
    static AccountCustomWordSnapshot fromJson(const json::Json& value);

    bool operator==(const AccountCustomWordSnapshot&) const = default;
};

}  // namespace parlendo
