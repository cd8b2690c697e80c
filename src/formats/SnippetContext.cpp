/*
 * Translates snippet contexts to and from their raw values through one table, which both the JSON
 * form and the lookup use.
 */
#include "formats/SnippetContext.h"

#include <string>

namespace parlendo {
namespace {

// Indexed by the numeric value of Case, so the order must follow the enum: social is 3 and must
// stay at index 3.
constexpr std::array<std::string_view, 5> kRawValues{"all", "email", "messages", "social", "appBundle"};

}  // namespace

std::optional<SnippetContext> SnippetContext::fromRawValue(std::string_view rawValue) {
    for (SnippetContext context : allCases()) {
        if (kRawValues[context.value()] == rawValue) return context;
    }
    return std::nullopt;
}

std::string_view SnippetContext::rawValue() const {
    return kRawValues[value_];
}

json::Json SnippetContext::toJson() const {
    return std::string(rawValue());
}

// The exact, case-sensitive lookup decides: "email" decodes, "Email" throws.
SnippetContext SnippetContext::fromJson(const json::Json& value) {
    const std::string raw = json::asString(value, "SnippetContext");
    if (auto context = fromRawValue(raw)) return *context;
    throw DecodingError("Cannot initialize SnippetContext from invalid String value " + raw);
}

}  // namespace parlendo
