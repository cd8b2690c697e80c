#include "views/model/ClipSearch.h"

#include <iterator>
#include <numeric>

#include "support/FoldedCase.h"
#include "support/Text.h"

namespace parlendo {

void ClipSearch::forget() {
    folded_.clear();
    isFolded_ = false;
    found_.clear();
    hasFound_ = false;
}

ClipSearch::Folded ClipSearch::fold(const TranscriptionEntry& entry) {
    return Folded{text::foldedCase(entry.formattedText), text::foldedCase(entry.rawText)};
}

bool ClipSearch::holds(std::size_t row, const std::string& foldedQuery) const {
    const Folded& texts = folded_[row];
    return texts.formatted.find(foldedQuery) != std::string::npos ||
           texts.raw.find(foldedQuery) != std::string::npos;
}

void ClipSearch::shift(const std::vector<TranscriptionEntry>& history, std::size_t addedInFront,
                       std::size_t droppedAtEnd) {
    if (isFolded_) {
        folded_.resize(folded_.size() - std::min(droppedAtEnd, folded_.size()));
        std::vector<Folded> added;
        for (std::size_t row = 0; row < addedInFront && row < history.size(); ++row)
            added.push_back(fold(history[row]));
        folded_.insert(folded_.begin(), std::make_move_iterator(added.begin()),
                       std::make_move_iterator(added.end()));
        // A change that is not what it was said to be: start afresh rather than search other texts.
        if (folded_.size() != history.size()) {
            forget();
            return;
        }
    }
    if (!hasFound_) return;
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < addedInFront && row < history.size(); ++row) {
        if (lastQuery_.empty() || holds(row, lastQuery_)) rows.push_back(row);
    }
    for (const std::size_t row : found_) {
        if (row + addedInFront < history.size()) rows.push_back(row + addedInFront);
    }
    found_ = std::move(rows);
}

const std::vector<std::size_t>& ClipSearch::rows(const std::vector<TranscriptionEntry>& history,
                                                 const std::string& query) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(query);
    const std::string folded = trimmed.empty() ? std::string() : text::foldedCase(trimmed);
    if (isFolded_ && folded_.size() != history.size()) forget();
    if (hasFound_ && folded == lastQuery_) return found_;
    if (folded.empty()) {
        found_.resize(history.size());
        std::iota(found_.begin(), found_.end(), std::size_t{0});
    } else {
        if (!isFolded_) {
            folded_.reserve(history.size());
            for (const TranscriptionEntry& entry : history) folded_.push_back(fold(entry));
            isFolded_ = true;
        }
        // What holds the longer query holds the shorter one too.
        const bool narrows = hasFound_ && !lastQuery_.empty() && folded.find(lastQuery_) != std::string::npos;
        std::vector<std::size_t> rows;
        if (narrows) {
            for (const std::size_t row : found_) {
                if (holds(row, folded)) rows.push_back(row);
            }
        } else {
            for (std::size_t row = 0; row < history.size(); ++row) {
                if (holds(row, folded)) rows.push_back(row);
            }
        }
        found_ = std::move(rows);
    }
    lastQuery_ = folded;
    hasFound_ = true;
    return found_;
}

}  // namespace parlendo
