#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "storage/TranscriptionEntry.h"

namespace parlendo {

// Finds the clips of the history that hold a query, as ClipList's filter does, kept ready for the
// next query: each clip's texts are folded to one letter case once, at the first search of the
// history, and kept while the history grows at its front, so that a keystroke costs a scan of
// texts folded before rather than folding them all again. A query that extends the last one looks
// only among the clips the last one found.
class ClipSearch {
  public:
    // The history changed as a whole: its texts are folded again at the next search.
    void forget();
    // Clips were put in front of the history and the oldest dropped from its end: the others keep
    // their foldings, and the rows found for the query keep their clips. history is the new list.
    void shift(const std::vector<TranscriptionEntry>& history, std::size_t addedInFront,
               std::size_t droppedAtEnd);
    // The rows of the history whose formatted or raw text holds the query, trimmed, ignoring case,
    // in the history's order; every row for a blank query.
    const std::vector<std::size_t>& rows(const std::vector<TranscriptionEntry>& history,
                                         const std::string& query);

  private:
    struct Folded {
        std::string formatted;
        std::string raw;
    };
    static Folded fold(const TranscriptionEntry& entry);
    bool holds(std::size_t row, const std::string& foldedQuery) const;

    // Aligned with the history once folded; empty until the first search that needs them.
    std::vector<Folded> folded_;
    bool isFolded_ = false;
    // The last search: its trimmed query folded (empty for a blank query), and the rows it found.
    std::string lastQuery_;
    std::vector<std::size_t> found_;
    bool hasFound_ = false;
};

}  // namespace parlendo
