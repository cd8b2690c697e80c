#pragma once

namespace parlendo {

// What the history list says when it shows no clips, and its search toggle. The clips it shows for
// a query are ClipSearch's.
struct ClipList {
    enum class EmptyState { none, noClips, noMatch };

    static constexpr const char* kNoClipsText = "Your transcriptions will appear here";
    static constexpr const char* kNoMatchText = "No matching clips";

    static EmptyState emptyState(bool historyEmpty, bool shownEmpty);
    static const char* searchToggleSymbol(bool showSearch) { return showSearch ? "xmark" : "magnifyingglass"; }
    // The toggle's name for assistive technology.
    static const char* searchToggleName(bool showSearch) { return showSearch ? "Close Search" : "Search Clips"; }
};

}  // namespace parlendo
