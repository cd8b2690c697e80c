#pragma once

#include <cstddef>
#include <string_view>

namespace parlendo::plist {

// Whether no chain of arrays and dictionaries in the property-list text (XML or binary) is deeper
// than limit. libplist recurses once per level when it reads a binary list and when it frees any
// list, so a few hundred thousand levels exhaust the stack; this check reads the text without
// recursion. Text that is not a well-formed list passes, for libplist to refuse. An XML tag inside
// a comment counts as a level, which only makes such a text look deeper than it is; a binary list
// whose containers refer to themselves counts as too deep.
bool nestingWithinLimit(std::string_view text, std::size_t limit);

}  // namespace parlendo::plist
