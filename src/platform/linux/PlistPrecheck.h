#pragma once

#include <cstddef>
#include <string_view>

namespace parlendo::plist {

// What a property-list text (XML or binary) may hold before libplist is given it.
struct PrecheckLimits {
    // Levels of arrays and dictionaries. libplist recurses once per level when it reads a binary
    // list and when it frees any list, so a few hundred thousand levels exhaust the stack.
    std::size_t maxDepth;
    // Values libplist builds for a binary list. Its objects may be shared, and libplist copies a
    // shared object for every reference, so a few hundred bytes can stand for billions of values.
    std::size_t maxBinaryValues;
};

// Whether libplist can read the text without exhausting the stack, the memory or the time, and
// without aborting the program: it asserts when it hands out a dictionary key that holds U+0000,
// which a binary list can spell as a UTF-16 key. The text is read without recursion and in time
// linear in its size. Text that is not a well-formed list passes, for libplist to refuse. An XML
// tag inside a comment counts as a level, which only makes such a text look deeper than it is; a
// binary list whose containers refer to themselves fails.
bool passesPrecheck(std::string_view text, const PrecheckLimits& limits);

}  // namespace parlendo::plist
