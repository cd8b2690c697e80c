/*
 * Stores header fields in a plain list and searches it from the front; since set looks for the
 * name before it appends, a name occurs at most once.
 */
#include "services/HttpTransport.h"

#include <algorithm>

namespace parlendo {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    // Folds just A to Z, independent of the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

void HttpHeaders::set(std::string_view name, std::string_view value) {
    const auto it =
        std::ranges::find_if(fields_, [&](const Field& field) { return sameName(field.first, name); });
    if (it != fields_.end()) {
        it->second = value;
    } else {
        fields_.emplace_back(name, value);
    }
}

std::optional<std::string_view> HttpHeaders::value(std::string_view name) const {
    const auto it =
        std::ranges::find_if(fields_, [&](const Field& field) { return sameName(field.first, name); });
    if (it == fields_.end()) return std::nullopt;
    // Points into the stored field, so a later set may invalidate it.
    return std::string_view(it->second);
}

}  // namespace parlendo
