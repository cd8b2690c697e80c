/*
 * Keeps heights_ and tops_ parallel to rows_, and fills tops_ only when an offset is asked for.
 * Changes of list, width or estimate rebuild heights_ from the measures stored in measured_, with
 * the estimate for the rest. A change of one row only lowers dirtyFrom_, and the next top or
 * rowsBetween recomputes the offsets from there. Measures are keyed by clip id and expanded state,
 * not by row, so they survive a new list.
 */
#include "views/model/ClipListLayout.h"

#include <algorithm>
#include <cstring>

namespace parlendo {

std::size_t ClipListLayout::KeyHash::operator()(const Key& key) const {
    // Random ids: their first bytes are as good a hash as any.
    std::uint64_t bits = 0;
    // Copies 8 of the id's 16 bytes; the xor below gives the two states of one clip different
    // hashes.
    std::memcpy(&bits, key.id.data(), sizeof bits);
    return static_cast<std::size_t>(bits ^ (key.expanded ? 0x9e3779b97f4a7c15ULL : 0));
}

void ClipListLayout::setClips(const std::vector<TranscriptionEntry>& source, std::vector<std::size_t> rows) {
    source_ = &source;
    rows_ = std::move(rows);
    ++wholeLists_;
    reckonHeights();
}

void ClipListLayout::addInFront(const std::vector<TranscriptionEntry>& source, std::vector<std::size_t> rows,
                                std::size_t added, std::size_t droppedAtEnd) {
    // Counted before rows_ is replaced: with 5 rows, 1 added and 1 dropped, 4 are kept and the new
    // list must have 5.
    const std::size_t kept = rows_.size() - std::min(droppedAtEnd, rows_.size());
    source_ = &source;
    rows_ = std::move(rows);
    // A change that is not what it was said to be: every height is reckoned again.
    if (added + kept != rows_.size()) {
        reckonHeights();
        return;
    }
    // Cutting the end first leaves the kept heights in order, so the insertion in front lines them
    // up with their new rows.
    heights_.resize(kept);
    heights_.insert(heights_.begin(), added, estimate_);
    for (std::size_t row = 0; row < added; ++row) heights_[row] = knownHeight(row).value_or(estimate_);
    tops_.resize(rows_.size());
    // Every kept row moved down, so no offset holds any more.
    dirtyFrom_ = 0;
}

void ClipListLayout::setWidth(int width) {
    if (width == width_) return;
    width_ = width;
    reckonHeights();
}

void ClipListLayout::setExpanded(std::optional<Uuid> id) {
    if (id == expanded_) return;
    const std::optional<Uuid> before = expanded_;
    // Set before the loop, because keyOf reads expanded_: the clip that closes then finds its
    // collapsed height and the one that opens its expanded height.
    expanded_ = id;
    for (const std::optional<Uuid>& changed : {before, id}) {
        const std::optional<std::size_t> row = changed ? rowOf(*changed) : std::nullopt;
        if (row) setShownHeight(*row, knownHeight(*row).value_or(estimate_));
    }
}

std::optional<int> ClipListLayout::knownHeight(std::size_t row) const {
    const AtWidth* known = knownAtWidth();
    if (known == nullptr) return std::nullopt;
    const auto found = known->heights.find(keyOf(row));
    if (found == known->heights.end()) return std::nullopt;
    return found->second;
}

void ClipListLayout::setEstimate(int height) {
    if (height == estimate_) return;
    estimate_ = height;
    reckonHeights();
}

ClipListLayout::Key ClipListLayout::keyOf(std::size_t row) const {
    const Uuid& id = clip(row).id;
    return Key{id.bytes(), expanded_ == id};
}

const ClipListLayout::AtWidth* ClipListLayout::knownAtWidth() const {
    const auto found = std::find_if(measured_.begin(), measured_.end(),
                                    [this](const AtWidth& at) { return at.width == width_; });
    return found == measured_.end() ? nullptr : &*found;
}

ClipListLayout::AtWidth& ClipListLayout::atWidth() {
    if (const AtWidth* known = knownAtWidth()) return const_cast<AtWidth&>(*known);
    // The width added first goes, even if it was used again since; coming back to a width does not
    // move it to the end.
    if (measured_.size() == kWidthsKept) measured_.pop_front();
    measured_.push_back(AtWidth{width_, {}, 0, 0});
    return measured_.back();
}

// Also drops heights given through setShownHeight alone, since only measured ones are looked up
// again.
void ClipListLayout::reckonHeights() {
    heights_.assign(rows_.size(), estimate_);
    const AtWidth* known = knownAtWidth();
    // Without a measure at this width the estimates stand, which spares a lookup per row.
    if (known != nullptr && !known->heights.empty()) {
        for (std::size_t row = 0; row < rows_.size(); ++row)
            heights_[row] = knownHeight(row).value_or(estimate_);
    }
    tops_.resize(rows_.size());
    dirtyFrom_ = 0;
}

void ClipListLayout::offsetsFrom(std::size_t row) const {
    if (row >= dirtyFrom_) {
        // Runs to the end of the list, not just to row, so one pass serves all later reads. With
        // spacing 8 and heights 60, 80 and 60 the tops are 0, 68 and 156.
        for (std::size_t n = dirtyFrom_; n < tops_.size(); ++n)
            tops_[n] = n == 0 ? 0 : tops_[n - 1] + heights_[n - 1] + spacing_;
        dirtyFrom_ = tops_.size();
    }
}

int ClipListLayout::top(std::size_t row) const {
    offsetsFrom(row);
    return tops_[row];
}

int ClipListLayout::totalHeight() const {
    if (rows_.empty()) return 0;
    const std::size_t last = rows_.size() - 1;
    // No spacing follows the last card.
    return top(last) + heights_[last];
}

bool ClipListLayout::isMeasured(std::size_t row) const {
    return knownHeight(row).has_value();
}

ClipListLayout::Rows ClipListLayout::rowsBetween(int top, int bottom) const {
    // The empty list must leave here, as size() - 1 below would wrap around.
    if (rows_.empty() || bottom <= top) return {};
    offsetsFrom(rows_.size() - 1);
    // The first row whose bottom (spacing included) lies below top, up to the first row that
    // starts at or below bottom.
    const auto after = std::upper_bound(tops_.begin(), tops_.end(), top);
    // With tops 0, 68 and 156, the range [70, 160) gives first 1 and end 3. A top beyond the whole
    // list still gives the last row.
    const std::size_t first =
        after == tops_.begin() ? 0 : static_cast<std::size_t>(after - tops_.begin()) - 1;
    const auto end = std::lower_bound(tops_.begin(), tops_.end(), bottom);
    return Rows{first, std::max(first, static_cast<std::size_t>(end - tops_.begin()))};
}

std::optional<std::size_t> ClipListLayout::rowOf(const Uuid& id) const {
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [&](std::size_t row) { return (*source_)[row].id == id; });
    if (found == rows_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - rows_.begin());
}

void ClipListLayout::setMeasured(std::size_t row, int height) {
    AtWidth& at = atWidth();
    const Key key = keyOf(row);
    // An existing entry is left alone here, so slot still holds the old height for the sum below.
    const auto [slot, added] = at.heights.try_emplace(key, height);
    if (!key.expanded) {
        // A first measure of 80 adds 80 and one to the count; measuring the same card again at 90
        // adds only 10.
        at.collapsedSum += height - (added ? 0 : slot->second);
        at.collapsedCount += added ? 1 : 0;
    }
    slot->second = height;
    setShownHeight(row, height);
}

void ClipListLayout::setShownHeight(std::size_t row, int height) {
    if (heights_[row] == height) return;
    heights_[row] = height;
    // A row's own top does not depend on its height, so only the rows after it become stale.
    dirtyFrom_ = std::min(dirtyFrom_, row + 1);
}

std::optional<int> ClipListLayout::meanCollapsedHeight() const {
    const AtWidth* known = knownAtWidth();
    if (known == nullptr || known->collapsedCount == 0) return std::nullopt;
    // Half the count is added to round to nearest: 60, 61 and 61 sum to 182, and (182 + 1) / 3 is
    // 61.
    return static_cast<int>((known->collapsedSum + known->collapsedCount / 2) / known->collapsedCount);
}

}  // namespace parlendo
