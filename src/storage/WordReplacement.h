#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/Json.h"
#include "support/Uuid.h"

namespace parlendo {

// One custom word: dictation's spelling (original, kept lower-case) and the text put in its place.
// Identified by id.
struct WordReplacement {
    Uuid id;
    std::string original;
    std::string replacement;

    WordReplacement() = default;
    // Lower-cases the original, then trims both texts of spaces and tabs (not line breaks).
    WordReplacement(Uuid id, std::string_view original, std::string_view replacement);

    // {"id": upper-case UUID, "original", "replacement"}: all three required, as found.
    json::Json toJson() const;
    static WordReplacement fromJson(const json::Json& value);

    bool operator==(const WordReplacement&) const = default;
};

// Applies the words one after the other, each to the text left by the ones before it: every
// case-insensitive match of the original between word boundaries (ICU's default \b) is replaced
// by the replacement read as a template ("$0" is the match, "\x" a literal x). An entry whose
// original is empty once normalised is skipped, since it would match at every word boundary.
// Gives nothing when the words would grow the text past maxExpandedLength (entries feeding each
// other); applying stops there.
std::optional<std::string> applyWordReplacements(std::string_view text,
                                                 std::span<const WordReplacement> words);

}  // namespace parlendo
