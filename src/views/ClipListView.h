#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "storage/TranscriptionEntry.h"
#include "views/ClipCard.h"
#include "views/model/ClipListLayout.h"

namespace parlendo {

class Clock;
class MacAppStateBridge;

// The cards of the clips, one under the other, of which only those in or near the visible part of
// the scroll area exist: a long history costs what is seen, not what is listed. The column is as
// tall as all of its cards, measured once each as they come near, estimated before.
class ClipListView final : public QWidget {
  public:
    static constexpr int kSpacing = 8;
    static constexpr int kSideMargin = 24;

    ClipListView(MacAppStateBridge& bridge, const Clock& clock, QWidget* parent = nullptr);
    // The clips listed: these rows of history, in this order (see ClipListLayout).
    void setClips(const std::vector<TranscriptionEntry>& history, std::vector<std::size_t> rows);
    // Clips put in front of those listed and as many of the last ones dropped, as a new dictation
    // changes the history: the cards of the others stay as they are.
    void addInFront(const std::vector<TranscriptionEntry>& history, std::vector<std::size_t> rows,
                    std::size_t added, std::size_t droppedAtEnd);
    // The area whose visible part decides which cards exist.
    void followScrollArea(QScrollArea* area);
    // The cards that exist, top to bottom.
    std::vector<ClipCard*> cards() const;
    const ClipListLayout& layout() const { return layout_; }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    struct Placed {
        std::size_t row;
        ClipCard* card;
    };
    // Builds, measures and places the cards of the rows in or near the visible part.
    // anchored: the card at the top of the view stays where it is on screen while the heights
    // above it are corrected.
    void placeCards(bool anchored);
    std::pair<int, int> visibleSpan() const;
    ClipListLayout::Rows nearRows() const;
    void assignCards(ClipListLayout::Rows rows);
    void takeCard(std::size_t row, ClipCard* card);
    // Forgets the raw switch of clips no longer listed.
    void forgetRawOfUnlisted();
    void settleColumn();
    void keepTheViewStill(std::size_t anchorRow, int anchorTop);
    // Tab goes down the cards in their order on screen, whichever clip each showed before.
    void chainFocus();
    int cardWidth() const { return std::max(0, width() - 2 * kSideMargin); }
    void scheduleLayout();

    MacAppStateBridge& bridge_;
    const Clock& clock_;
    ClipListLayout layout_{kSpacing};
    QPointer<QScrollArea> area_;
    std::vector<Placed> placed_;
    std::vector<ClipCard*> spare_;
    std::vector<ClipCard*> chained_;  // the cards in the Tab order made last
    // The clips whose cards show the raw transcript: the choice outlives the card.
    std::set<Uuid> showingRaw_;
    // The previews' words and the details lines' texts, laid out once for all the cards.
    ClipCard::SharedLayouts layouts_;
    bool placing_ = false;
};

}  // namespace parlendo
