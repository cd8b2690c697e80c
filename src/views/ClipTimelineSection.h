#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <vector>

#include "views/ClipListView.h"
#include "views/RevealAnimation.h"
#include "views/model/ClipSearch.h"

namespace parlendo {

class Clock;
class MacAppStateBridge;

// The clip history: "RECENT", a search toggle and bar, and the cards, of which only those in or
// near the visible part of the scrolling column exist, so a long history costs only what is seen.
class ClipTimelineSection final : public QWidget {
  public:
    // clock: for the time since each clip.
    ClipTimelineSection(MacAppStateBridge& bridge, const Clock& clock, QWidget* parent = nullptr);
    // The scrolling column the section lives in: its visible part decides which cards exist.
    void followScrollArea(QScrollArea* area);
    ClipListView* list() const { return list_; }
    int builtCards() const { return static_cast<int>(list_->cards().size()); }
    QToolButton* searchToggle() const { return toggle_; }
    QLineEdit* searchField() const { return field_; }
    QWidget* searchBar() const { return searchBar_; }
    bool isSearchShown() const { return searchReveal_->isShown(); }

    // Brings the times since the clips on screen up to date and sets the timer for the next
    // moment one of them reads differently; what the timer runs when it fires.
    void refreshElapsed();
    // Runs only while a card is on screen, and fires when its time since the clip would change.
    const QTimer& elapsedTimer() const { return elapsedTimer_; }

  protected:
    // The times since the clips move on only while the list is on screen.
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    // The history changed: as a whole, or by a new clip in front.
    void historyChanged();
    // The clips the query finds, listed anew.
    void showClips();
    void showEmptyState(bool historyEmpty, bool shownEmpty);
    void toggleSearch();

    MacAppStateBridge& bridge_;
    const Clock& clock_;
    QToolButton* toggle_;
    QWidget* searchBar_;
    QLineEdit* field_;
    RevealAnimation* searchReveal_;
    QWidget* empty_;
    QLabel* emptySymbol_;
    QLabel* emptyText_;
    ClipListView* list_;
    ClipSearch search_;
    QTimer elapsedTimer_;
};

}  // namespace parlendo
