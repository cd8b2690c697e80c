#pragma once

#include <QLabel>
#include <QList>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

#include "views/ShapedWords.h"

namespace parlendo {

class DrawnWords;

// A word-wrapped label of plain text (never read as markup) that can show at most a given number
// of lines; a text that goes on past them ends its last shown line with an ellipsis, so it never
// looks as if it ended there. A word too long for a line breaks where it must.
class LineLimitedLabel final : public QLabel {
  public:
    explicit LineLimitedLabel(QWidget* parent = nullptr);

    // 0 shows every line.
    void setLineLimit(int lines);
    // The words of its texts are shaped there, with those of the labels that share it, and drawn
    // from the pictures kept in drawn when given.
    void shareShapedWords(std::shared_ptr<ShapedWords> words, std::shared_ptr<DrawnWords> drawn = nullptr);
    int lineLimit() const { return lineLimit_; }
    // The lines as drawn at the label's width (the last one elided when the text goes on).
    QStringList shownLines() const { return linesFor(contentsRect().width()); }
    // Draws the lines as the label does, into area; for what draws the label's text in its place.
    void paintOn(QPainter& painter, const QRect& area) const;

    int heightForWidth(int width) const override;
    // Neither works out sizes of its own: the label's width is given by what holds it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QStringList linesFor(int textWidth) const;

    int lineLimit_ = 0;
    std::shared_ptr<ShapedWords> words_;
    std::shared_ptr<DrawnWords> drawn_;
    // The lines laid out for the text, font and limit, at each width asked: a card is drawn again
    // whenever the list around it moves, and the layouts that hold it ask its height at a few
    // widths in turn; laying out its text again each time costs more than the rest of the card.
    // The layout that measured the lines draws them, so the text is shaped once.
    struct Lines {
        int width = -1;
        QStringList lines;
        // Lines of the layout, some past the shown ones.
        int linesLaid = 0;
        // Drawn from the layout of the text, or else from the words of each shown line.
        std::unique_ptr<QTextLayout> layout;
        std::vector<PlacedWords> words;
        // Where the last line shown stops for its ellipsis, when the text goes on past the limit.
        std::optional<qreal> cutAt;
    };
    Lines& laidOut(int textWidth) const;
    // From the shaped words, when they can show the text as a layout would.
    Lines* wrapWords(int textWidth) const;
    // The lines of the source, and one past the limit when there are more.
    Lines& layOut(QString source, int textWidth) const;
    QString cutShort(const QString& source, const QTextLine& line, int textWidth, Lines& laid) const;
    // How many characters a line of this width is reckoned to take, and learning it from a layout.
    qsizetype charactersPerLine(int textWidth) const;
    void learnFrom(const QTextLayout& layout, int linesLaid, int textWidth) const;
    // Of the lines laid out so far in this font (0 before the first).
    mutable qreal charactersPerPixel_ = 0;
    mutable QString laidOutText_;
    mutable QFont laidOutFont_;
    mutable int laidOutLimit_ = 0;
    mutable std::vector<Lines> laidOut_;
};

}  // namespace parlendo
