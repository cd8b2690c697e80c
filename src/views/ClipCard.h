#pragma once

#include <QFrame>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <array>
#include <functional>
#include <memory>

#include "storage/TranscriptionEntry.h"
#include "support/Clock.h"

class QPushButton;

namespace parlendo {

class DrawnWords;
class LineLimitedLabel;
class PreparedTexts;
class ShapedWords;
class MacAppStateBridge;
class ClipDetailsLine;
class ClipFullText;

// One clip of the history: a preview that expands on a click, or on Enter or Space once Tab has
// reached it, into the whole text with Copy, Paste and delete; one card at a time is expanded. The list moves
// a card on to another clip as it scrolls, rather than building a new one.
class ClipCard final : public QFrame {
  public:
    static constexpr int kCollapsedPreviewLines = 3;
    // Told when the raw switch changes, so that the choice outlives the card's time on a clip.
    using RawSwitched = std::function<void(const Uuid& id, bool showRaw)>;

    // What the cards of a list lay out once for all of them.
    struct SharedLayouts {
        std::shared_ptr<ShapedWords> words;
        std::shared_ptr<DrawnWords> drawn;
        std::shared_ptr<PreparedTexts> texts;
    };

    ClipCard(MacAppStateBridge& bridge, TranscriptionEntry entry, const Clock& clock,
             const SharedLayouts& shared, QWidget* parent = nullptr);
    const TranscriptionEntry& entry() const { return entry_; }
    // Shows another clip (or the same one changed), in its state at once.
    void setEntry(TranscriptionEntry entry, bool showRaw);
    void onRawSwitched(RawSwitched handler) { rawSwitched_ = std::move(handler); }
    bool showsRaw() const { return showRaw_; }
    LineLimitedLabel* preview() const { return preview_; }
    // The whole text of the expanded card; nothing before the first expansion.
    ClipFullText* fullText() const { return fullText_; }
    QString elapsedText() const;
    bool isExpanded() const;
    // Brings the time since the clip up to date.
    void refreshElapsed();
    // Puts the card right after previous (when given) in the keyboard's Tab order, and its buttons
    // after it; returns the last of them.
    QWidget* chainFocus(QWidget* previous);
    // Whether an expansion or collapse is under way.
    bool isAnimating() const { return animation_.state() == QAbstractAnimation::Running; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void buildLower();
    void refresh();
    QString elapsedNow() const;
    // The clip's texts and symbols, without laying the card out.
    void showContent();
    // After the preview or the details changed: what is read out, and what the card draws.
    void contentChanged();
    // Collapsed at rest, the card draws its preview and details itself, its content widgets hidden.
    bool drawsContent() const;
    void placeContent();
    void paintContent(QPainter& painter);
    // The height of the content at width, whatever the animation shows.
    int naturalHeight(int width) const;
    // Moves between collapsed (0) and expanded (1), animated or at once.
    void moveTo(bool expanded, bool animated);
    void finishMove();
    void relayout();
    void copyFormattedText();
    void pasteDisplayedText();
    void showPasteLabel(const QString& label);
    void deleteClip();
    void toggleExpanded();

    MacAppStateBridge& bridge_;
    TranscriptionEntry entry_;
    const Clock& clock_;
    bool showRaw_ = false;
    RawSwitched rawSwitched_;
    // The content at its natural height; the card shows as much of it as its height allows, so
    // an expansion unrolls rather than squeezing the content.
    QWidget* body_;
    QWidget* upper_;
    LineLimitedLabel* preview_;
    ClipDetailsLine* details_;
    QWidget* copyRoom_;
    // On the card, over its room in the row.
    QToolButton* quickCopy_;
    // Built on the first expansion: most cards are only ever seen collapsed.
    QWidget* lower_ = nullptr;
    ClipFullText* fullText_ = nullptr;
    QToolButton* rawSwitch_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* paste_ = nullptr;
    QPushButton* remove_ = nullptr;
    // How long the Paste button says that a paste was only a copy.
    QTimer pasteCopied_;
    bool expandedShown_ = false;
    // 0 collapsed ... 1 expanded: the outline, the shadow and the lower part's opacity follow it.
    double progress_ = 0;
    double startProgress_ = 0;
    int fromHeight_ = 0;
    int toHeight_ = 0;
    int animatedHeight_ = 0;
    // The list asks every card's height whenever it lays itself out, at two widths in turn (with
    // and without the scroll bar); wrapping the texts again each time made a long history crawl.
    struct Measure {
        int width = -1;
        int height = 0;
    };
    mutable std::array<Measure, 2> measured_{};
    QVariantAnimation animation_;
};

}  // namespace parlendo
