#pragma once

#include <cstddef>

namespace parlendo {

// The longest text that the user's replacement lists (custom words, snippet packs) may make of an
// input of the given length, counted in the caller's own code units.
//
// Honest lists expand an abbreviation into a phrase or a trigger into a signature or a short
// template: a few times a long dictation, or a few kilobytes for a short one. Eight times the
// input plus 64 Ki units leaves them that room. Entries that feed each other (one replacement
// holding the next entry's original several times) grow text geometrically and would exhaust
// memory within a handful of steps; the bound stops them at a few megabytes even for a
// 30-minute dictation. The lists can come from outside (the account's custom words), so they are
// not trusted to be sane.
constexpr std::size_t maxExpandedLength(std::size_t inputLength) noexcept {
    constexpr std::size_t kGrowthFactor = 8;
    constexpr std::size_t kAllowance = 64 * 1024;
    return inputLength * kGrowthFactor + kAllowance;
}

}  // namespace parlendo
