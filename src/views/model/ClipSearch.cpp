/*
 * Keeps the rows of the last search in found_ and reuses them as far as the next call allows. The
 * same query returns them as they are, a query containing the last one filters them, and anything
 * else scans the history. shift renumbers them when clips arrive in front. Only the history's
 * length is compared, so a change that keeps the length needs a call of forget or shift first.
 */
#include "views/model/ClipSearch.h"

#include <numeric>

#include "support/FoldedCase.h"
#include "support/Text.h"

namespace parlendo {

void ClipSearch::forget() {
    // lastQuery_ may stay, as it is read only while hasFound_ is set.
    found_.clear();
    hasFound_ = false;
}

// foldedQuery must be folded already; the raw text is folded only when the formatted text lacks
// it.
bool ClipSearch::holds(const TranscriptionEntry& entry, const std::string& foldedQuery) {
    for (const std::string* text : {&entry.formattedText, &entry.rawText}) {
        folding_.clear();
        text::appendFoldedCase(*text, folding_);
        if (folding_.find(foldedQuery) != std::string::npos) return true;
    }
    return false;
}

void ClipSearch::shift(const std::vector<TranscriptionEntry>& history, std::size_t addedInFront,
                       std::size_t droppedAtEnd) {
    if (!hasFound_) return;
    // A change that is not what it was said to be: start afresh rather than keep other clips' rows.
    if (searched_ + addedInFront - std::min(droppedAtEnd, searched_) != history.size()) {
        forget();
        return;
    }
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < addedInFront && row < history.size(); ++row) {
        if (lastQuery_.empty() || holds(history[row], lastQuery_)) rows.push_back(row);
    }
    // With 5 clips, 1 added and 1 dropped, rows 0 and 2 become 1 and 3, while row 4 would become 5
    // and falls out.
    for (const std::size_t row : found_) {
        if (row + addedInFront < history.size()) rows.push_back(row + addedInFront);
    }
    found_ = std::move(rows);
    searched_ = history.size();
}

const std::vector<std::size_t>& ClipSearch::rows(const std::vector<TranscriptionEntry>& history,
                                                 const std::string& query) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(query);
    const std::string folded = trimmed.empty() ? std::string() : text::foldedCase(trimmed);
    if (hasFound_ && searched_ != history.size()) forget();
    // The reference returned is to found_ itself, so the next search, shift or forget changes what
    // the caller sees.
    if (hasFound_ && folded == lastQuery_) return found_;
    if (folded.empty()) {
        found_.resize(history.size());
        std::iota(found_.begin(), found_.end(), std::size_t{0});
    } else {
        // What holds the longer query holds the shorter one too.
        const bool narrows = hasFound_ && !lastQuery_.empty() && folded.find(lastQuery_) != std::string::npos;
        std::vector<std::size_t> rows;
        // Going from "at" to "cat" narrows too: the old query may sit anywhere in the new one.
        if (narrows) {
            for (const std::size_t row : found_) {
                if (holds(history[row], folded)) rows.push_back(row);
            }
        } else {
            for (std::size_t row = 0; row < history.size(); ++row) {
                if (holds(history[row], folded)) rows.push_back(row);
            }
        }
        found_ = std::move(rows);
    }
    lastQuery_ = folded;
    searched_ = history.size();
    hasFound_ = true;
    return found_;
}

}  // namespace parlendo
