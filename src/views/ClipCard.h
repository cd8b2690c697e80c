#pragma once

#include <QFrame>
#include <QLabel>
#include <QToolButton>

#include "storage/TranscriptionEntry.h"
#include "support/Clock.h"

namespace parlendo {

class MacAppStateBridge;

// One clip of the history: a preview that expands on a click into the whole text with Copy,
// Paste and delete; one card at a time is expanded.
class ClipCard final : public QFrame {
  public:
    ClipCard(MacAppStateBridge& bridge, TranscriptionEntry entry, const Clock& clock, QWidget* parent = nullptr);
    const TranscriptionEntry& entry() const { return entry_; }
    bool isExpanded() const;
    // Brings the time since the clip up to date.
    void refreshElapsed();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void buildLower();
    void refresh();
    void copyFormattedText();
    void deleteClip();

    MacAppStateBridge& bridge_;
    const TranscriptionEntry entry_;
    const Clock& clock_;
    bool showRaw_ = false;
    QWidget* upper_;
    QLabel* preview_;
    QLabel* badgeIcon_;
    QLabel* badgeLabel_;
    QLabel* elapsed_;
    QLabel* words_;
    QToolButton* quickCopy_;
    // Built on the first expansion: most cards are only ever seen collapsed.
    QWidget* lower_ = nullptr;
    QLabel* fullText_ = nullptr;
    QToolButton* rawSwitch_ = nullptr;
};

}  // namespace parlendo
