#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "storage/TranscriptionEntry.h"

namespace parlendo {

// Where each clip of the shown list sits in a column of cards, so that only the cards in or near
// the visible part need to exist. A card's height is known once measured, per clip, width and
// expanded state; until then the list reckons with an estimate. The shown clips are rows of the
// history they come from, not copies: a query that lists thousands of clips costs their numbers.
class ClipListLayout {
  public:
    struct Rows {
        std::size_t first = 0;
        std::size_t end = 0;  // one past the last
    };

    explicit ClipListLayout(int spacing) : spacing_(spacing) {}

    // The clips shown are these rows of source, in this order. source is read until the next list
    // is given, so a change of it is followed at once by a new list.
    void setClips(const std::vector<TranscriptionEntry>& source, std::vector<std::size_t> rows);
    // source changed by clips put in its front: rows are the shown ones now, the first `added` of
    // them new and the rest those shown before but the last droppedAtEnd. The others keep their
    // measures, and nothing else is reckoned again.
    void addInFront(const std::vector<TranscriptionEntry>& source, std::vector<std::size_t> rows,
                    std::size_t added, std::size_t droppedAtEnd);
    // How many whole lists it was given.
    int wholeLists() const { return wholeLists_; }
    std::size_t count() const { return rows_.size(); }
    const TranscriptionEntry& clip(std::size_t row) const { return (*source_)[rows_[row]]; }
    void setWidth(int width);
    int width() const { return width_; }
    void setExpanded(std::optional<Uuid> id);
    // The height taken for a clip not measured yet.
    void setEstimate(int height);
    int estimate() const { return estimate_; }

    int top(std::size_t row) const;
    int height(std::size_t row) const { return heights_[row]; }
    bool isMeasured(std::size_t row) const;
    int totalHeight() const;
    // The rows that overlap [top, bottom).
    Rows rowsBetween(int top, int bottom) const;
    std::optional<std::size_t> rowOf(const Uuid& id) const;

    // A measured height, kept for the clip at this width and expanded state.
    void setMeasured(std::size_t row, int height);
    // A height shown for now (a card moving between its states), not kept.
    void setShownHeight(std::size_t row, int height);
    // The mean of the collapsed heights measured at this width, or nothing before the first.
    std::optional<int> meanCollapsedHeight() const;

  private:
    struct Key {
        std::array<std::uint8_t, 16> id;
        bool expanded;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct AtWidth {
        int width = 0;
        std::unordered_map<Key, int, KeyHash> heights;
        long long collapsedSum = 0;
        int collapsedCount = 0;
    };

    Key keyOf(std::size_t row) const;
    std::optional<int> knownHeight(std::size_t row) const;
    AtWidth& atWidth();
    const AtWidth* knownAtWidth() const;
    void reckonHeights();
    void offsetsFrom(std::size_t row) const;

    const int spacing_;
    const std::vector<TranscriptionEntry>* source_ = nullptr;
    std::vector<std::size_t> rows_;
    int wholeLists_ = 0;
    int width_ = 0;
    std::optional<Uuid> expanded_;
    int estimate_ = 60;
    std::vector<int> heights_;
    // tops_[n] is the top of row n; valid up to (not including) dirtyFrom_.
    mutable std::vector<int> tops_;
    mutable std::size_t dirtyFrom_ = 0;
    // The measured heights of the last few widths, newest last: the window moves between a few.
    std::deque<AtWidth> measured_;
    static constexpr std::size_t kWidthsKept = 3;
};

}  // namespace parlendo
