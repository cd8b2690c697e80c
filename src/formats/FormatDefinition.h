#pragma once

#include <string>

#include "support/Json.h"

namespace parlendo {

// A format: a named, described output structure with its prompt rules. Identified by id.
struct FormatDefinition {
    std::string id;
    std::string name;
    std::string description;
    std::string promptRules;
    bool isFeminine = false;

    // The five keys "id", "name", "description", "promptRules", "isFeminine"; decoding needs all
    // of them with their types and throws DecodingError otherwise.
    json::Json toJson() const;
    static FormatDefinition fromJson(const json::Json& value);

    bool operator==(const FormatDefinition&) const = default;
};

}  // namespace parlendo
