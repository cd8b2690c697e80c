#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/Json.h"

namespace parlendo {

// Where a snippet pack applies. Stored and compared by its raw value.
class SnippetContext {
  public:
    enum Case : std::uint8_t { all, email, messages, social, appBundle };

    constexpr SnippetContext(Case value = all) : value_(value) {}

    static constexpr std::array<SnippetContext, 5> allCases() {
        return {all, email, messages, social, appBundle};
    }
    // "all", "email", "messages", "social" or "appBundle"; anything else gives nothing.
    static std::optional<SnippetContext> fromRawValue(std::string_view rawValue);

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;

    json::Json toJson() const;
    // Throws DecodingError for a text that names no case.
    static SnippetContext fromJson(const json::Json& value);

    friend constexpr bool operator==(SnippetContext a, SnippetContext b) { return a.value_ == b.value_; }

  private:
    Case value_;
};

}  // namespace parlendo
