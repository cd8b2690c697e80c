#pragma once

#include <string>
#include <vector>

#include "storage/TranscriptionEntry.h"

namespace parlendo {

// The clips the history list shows for a query, and what it says when there are none.
struct ClipList {
    enum class EmptyState { none, noClips, noMatch };

    static constexpr const char* kNoClipsText = "Your transcriptions will appear here";
    static constexpr const char* kNoMatchText = "No matching clips";

    // Entries whose formatted or raw text contains the trimmed query, ignoring case, in history
    // order; a blank query keeps them all.
    static std::vector<TranscriptionEntry> filtered(const std::vector<TranscriptionEntry>& history,
                                                    const std::string& query);
    static EmptyState emptyState(const std::vector<TranscriptionEntry>& history,
                                 const std::vector<TranscriptionEntry>& filtered);
    static const char* searchToggleSymbol(bool showSearch) { return showSearch ? "xmark" : "magnifyingglass"; }
    // The toggle's name for assistive technology.
    static const char* searchToggleName(bool showSearch) { return showSearch ? "Close Search" : "Search Clips"; }
};

}  // namespace parlendo
