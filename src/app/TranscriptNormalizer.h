#pragma once

#include <string>
#include <string_view>

namespace parlendo {

// Cleans the spacing of a finished text: every line break becomes a line feed, runs of spaces and
// tabs become one space, no space stays at either end of a line or before . , ! ? ; :, one space
// follows such a mark when something other than another mark or white space comes directly after
// it (a mark between two digits stays as it is), at most one empty line separates paragraphs, and
// the ends are trimmed. Line breaks are kept: they carry the structure's shape.
class TranscriptNormalizer {
  public:
    TranscriptNormalizer() = delete;

    static std::string normalize(std::string_view text);
    // Compiles the patterns now instead of on the first text: ICU builds its character sets then,
    // a few milliseconds that would otherwise come between a finished dictation and its paste.
    static void prepare();
};

}  // namespace parlendo
