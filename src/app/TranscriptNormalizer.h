#pragma once

#include <string>
#include <string_view>

namespace parlendo {

// Cleans the spacing of a finished text: runs of white space become one space, white space
// before . , ! ? ; : goes, one space follows such a mark when something other than another mark
// comes directly after it (a mark between two digits stays as it is), and the ends are trimmed.
// A line break therefore never survives.
class TranscriptNormalizer {
  public:
    TranscriptNormalizer() = delete;

    static std::string normalize(std::string_view text);
    // Compiles the patterns now instead of on the first text: ICU builds its character sets then,
    // a few milliseconds that would otherwise come between a finished dictation and its paste.
    static void prepare();
};

}  // namespace parlendo
