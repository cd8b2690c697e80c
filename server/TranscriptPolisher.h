#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parlendo::standin {

// Shapes a raw transcript for an output structure by fixed rules. Every structure drops filler
// sounds ("um", "uh"), turns spoken punctuation ("comma", "full stop", "question mark", ...) into
// marks and writes the pronoun "I" in capitals; then:
//   text    sentences: a capital at each start, a closing mark at the end;
//   email   a greeting line ("Hi Anna," or "Hello,"), the sentences, and a sign-off line
//           ("Best regards,") followed by the name dictated after it, if any;
//   notes   one "- " line per item: items end at sentence marks and at "next", "also",
//           "and then" or "new line"; items longer than twelve words break at commas;
//   formal  the sentences without contractions or exclamation marks;
//   social  the sentences as one paragraph.
// An unknown structure is treated as text. Blank input gives the empty text.
class TranscriptPolisher {
  public:
    std::string polish(std::string_view transcript, std::string_view structure) const;

  private:
    using Words = std::vector<std::string>;

    static Words cleanWords(std::string_view transcript);
    static std::string sentences(const Words& words);
    static std::string email(Words words);
    static std::string notes(const Words& words);
    static Words expandContractions(const Words& words);
};

}  // namespace parlendo::standin
