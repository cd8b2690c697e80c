#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

#include "storage/TranscriptionEntry.h"
#include "views/RevealAnimation.h"

namespace parlendo {

class Clock;
class MacAppStateBridge;

// The clip history: "RECENT", a search toggle and bar, and the cards, built in batches as the
// list scrolls near its end so a long history costs only what is seen.
class ClipTimelineSection final : public QWidget {
  public:
    static constexpr int kBatch = 20;

    // clock: for the time since each clip.
    ClipTimelineSection(MacAppStateBridge& bridge, const Clock& clock, QWidget* parent = nullptr);
    // The scroll bar of the column the section lives in; more cards are built as it nears its end.
    void followScrollBar(QScrollBar* bar);
    int builtCards() const { return built_; }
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
    void rebuild();
    void buildMore();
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
    QVBoxLayout* cards_;
    std::vector<TranscriptionEntry> shown_;
    int built_ = 0;
    QTimer elapsedTimer_;
};

}  // namespace parlendo
