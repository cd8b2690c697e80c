#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "support/Json.h"

namespace parlendo {

// The output structure of a dictation. It travels as its raw value: the text sent to the
// dictation server and the identifier of the matching built-in format.
class Structure {
  public:
    // In declaration order; the order is the case index 0 to 4.
    enum Case : std::uint8_t { text, email, notes, formal, social };

    constexpr Structure(Case value = text) : value_(value) {}

    static constexpr std::array<Structure, 5> allCases() { return {text, email, notes, formal, social}; }
    // Exactly one of the five raw values, letter case included; anything else gives nothing.
    static std::optional<Structure> fromRawValue(std::string_view rawValue);

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view displayName() const;
    std::string_view summary() const;
    std::string_view promptRules() const;
    std::string_view iconName() const;  // a system symbol name

    // A structure is coded as its raw value; decoding any other text throws DecodingError.
    json::Json toJson() const;
    static Structure fromJson(const json::Json& value);

    friend constexpr bool operator==(Structure a, Structure b) { return a.value_ == b.value_; }

  private:
    Case value_;
};

}  // namespace parlendo

// Hashes as its raw value does.
template <>
struct std::hash<parlendo::Structure> {
    std::size_t operator()(parlendo::Structure structure) const noexcept {
        return std::hash<std::string_view>{}(structure.rawValue());
    }
};
