/*
 * Trims the stored text first, so the empty, prefix and placeholder tests judge exactly the text
 * that is returned.
 */
#include "platform/InfoPlistString.h"

#include "support/Text.h"

namespace parlendo {

std::optional<std::string> infoPlistString(const AppInfo& info, std::string_view key) {
    const std::optional<std::string> value = info.string(key);
    if (!value) return std::nullopt;
    std::string trimmed = text::trimWhitespaceAndNewlines(*value);
    if (trimmed.empty() || trimmed.starts_with("$(")) return std::nullopt;
    // Only a copy is uppercased, so "replace-me" is caught while an accepted text keeps its own
    // case.
    if (text::uppercased(trimmed).find("REPLACE") != std::string::npos) return std::nullopt;
    return trimmed;
}

}  // namespace parlendo
