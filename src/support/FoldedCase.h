#pragma once

#include <string>
#include <string_view>

namespace parlendo::text {

// The text with full case folding ("Straße" becomes "strasse"): a text holds another ignoring case
// exactly when its folding holds the other's, so a text searched often is folded once.
std::string foldedCase(std::string_view s);
// The same, put at the end of out: a buffer used again for many texts is not made anew for each.
void appendFoldedCase(std::string_view s, std::string& out);

}  // namespace parlendo::text
