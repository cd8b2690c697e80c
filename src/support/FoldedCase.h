#pragma once

#include <string>
#include <string_view>

namespace parlendo::text {

// The text with full case folding ("Straße" becomes "strasse"): a text holds another ignoring case
// exactly when its folding holds the other's, so a text searched often is folded once.
std::string foldedCase(std::string_view s);

}  // namespace parlendo::text
