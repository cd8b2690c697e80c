#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "storage/TranscriptionEntry.h"

namespace parlendo {

// Finds the clips of the history that hold a query, as ClipList's filter does, kept ready for the
// next query: a query that extends the last one looks only among the clips the last one found, and
// clips put in front of the history are searched while the others keep their rows. The texts are
// folded to one letter case as they are searched, into one buffer: keeping the foldings of a long
// history would double the memory it takes, and making them stalled the first keystroke.
class ClipSearch {
  public:
    // The history changed as a whole: the next search looks at every clip.
    void forget();
    // Clips were put in front of the history and the oldest dropped from its end: the rows found
    // for the query keep their clips. history is the new list.
    void shift(const std::vector<TranscriptionEntry>& history, std::size_t addedInFront,
               std::size_t droppedAtEnd);
    // The rows of the history whose formatted or raw text holds the query, trimmed, ignoring case,
    // in the history's order; every row for a blank query.
    const std::vector<std::size_t>& rows(const std::vector<TranscriptionEntry>& history,
                                         const std::string& query);

  private:
    bool holds(const TranscriptionEntry& entry, const std::string& foldedQuery);

    std::string folding_;
    // The last search: its trimmed query folded (empty for a blank query), the rows it found, and
    // the length of the history it searched.
    std::string lastQuery_;
    std::vector<std::size_t> found_;
    std::size_t searched_ = 0;
    bool hasFound_ = false;
};

}  // namespace parlendo
