#include "views/model/ClipList.h"

#include "support/Text.h"

namespace parlendo {

std::vector<TranscriptionEntry> ClipList::filtered(const std::vector<TranscriptionEntry>& history,
                                                   const std::string& query) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(query);
    if (trimmed.empty()) return history;
    std::vector<TranscriptionEntry> kept;
    for (const TranscriptionEntry& entry : history) {
        if (text::containsCaseInsensitive(entry.formattedText, trimmed) ||
            text::containsCaseInsensitive(entry.rawText, trimmed)) {
            kept.push_back(entry);
        }
    }
    return kept;
}

ClipList::EmptyState ClipList::emptyState(const std::vector<TranscriptionEntry>& history,
                                          const std::vector<TranscriptionEntry>& filtered) {
    if (!filtered.empty()) return EmptyState::none;
    return history.empty() ? EmptyState::noClips : EmptyState::noMatch;
}

}  // namespace parlendo
