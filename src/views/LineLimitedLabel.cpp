#include "views/LineLimitedLabel.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <limits>

#include "views/DrawnWords.h"
#include "views/ShapedWords.h"

namespace parlendo {

LineLimitedLabel::LineLimitedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void LineLimitedLabel::setLineLimit(int lines) {
    if (lines == lineLimit_) return;
    lineLimit_ = lines;
    updateGeometry();
    update();
}

void LineLimitedLabel::shareShapedWords(std::shared_ptr<ShapedWords> words,
                                        std::shared_ptr<DrawnWords> drawn) {
    words_ = std::move(words);
    drawn_ = std::move(drawn);
    laidOut_.clear();
    updateGeometry();
    update();
}

QStringList LineLimitedLabel::linesFor(int textWidth) const {
    return laidOut(textWidth).lines;
}

LineLimitedLabel::Lines& LineLimitedLabel::laidOut(int textWidth) const {
    if (laidOutLimit_ != lineLimit_ || laidOutText_ != text() || laidOutFont_ != font()) {
        if (laidOutFont_ != font()) charactersPerPixel_ = 0;
        laidOut_.clear();
        laidOutText_ = text();
        laidOutFont_ = font();
        laidOutLimit_ = lineLimit_;
    }
    for (Lines& known : laidOut_) {
        if (known.width == textWidth) return known;
    }
    // A handful of widths at most: the shown one, and those the layouts try on the way.
    constexpr std::size_t kWidthsKept = 6;
    if (laidOut_.size() == kWidthsKept) laidOut_.erase(laidOut_.begin());
    if (Lines* wrapped = wrapWords(textWidth)) return *wrapped;
    // A few lines of what may be a long dictation: only its start is laid out (shaping costs by the
    // character), as much as the shown lines and half a line more take, and half as much again
    // while that is too short. A start will do when a line follows the shown ones: the last one shown then
    // broke before the start ended, where it breaks in the whole text. How many characters a line takes is
    // learnt from the texts laid out before; the font's average width of a character, which prose fills more
    // tightly, serves for the first.
    if (lineLimit_ > 0) {
        const qsizetype perLine = charactersPerLine(textWidth);
        for (qsizetype room = lineLimit_ * perLine + perLine / 2; room < text().size();
             room += std::max(perLine, room / 2)) {
            const qsizetype cut = text()[room - 1].isHighSurrogate() ? room - 1 : room;
            Lines& laid = layOut(text().left(cut), textWidth);
            if (laid.linesLaid > lineLimit_) return laid;
            laidOut_.pop_back();
        }
    }
    return layOut(text(), textWidth);
}

LineLimitedLabel::Lines* LineLimitedLabel::wrapWords(int textWidth) const {
    if (!words_ || (alignment() & Qt::AlignHorizontal_Mask) != Qt::AlignLeft ||
        layoutDirection() != Qt::LeftToRight)
        return nullptr;
    std::optional<WrappedWords> wrapped = parlendo::wrapWords(text(), font(), textWidth, lineLimit_, *words_);
    if (!wrapped) return nullptr;
    Lines laid;
    laid.width = textWidth;
    laid.lines = std::move(wrapped->lines);
    laid.linesLaid = wrapped->linesLaid;
    laid.words = std::move(wrapped->words);
    laid.cutAt = wrapped->cutAt;
    laidOut_.push_back(std::move(laid));
    return &laidOut_.back();
}

qsizetype LineLimitedLabel::charactersPerLine(int textWidth) const {
    if (charactersPerPixel_ > 0) return static_cast<qsizetype>(charactersPerPixel_ * textWidth) + 1;
    return std::max(textWidth, 1) / std::max(fontMetrics().averageCharWidth(), 1) + 1;
}

void LineLimitedLabel::learnFrom(const QTextLayout& layout, int linesLaid, int textWidth) const {
    // Lines that broke before the text ran out; a paragraph's last line says nothing.
    qsizetype characters = 0;
    int lines = 0;
    for (int n = 0; n + 1 < linesLaid; ++n) {
        const QTextLine line = layout.lineAt(n);
        const int end = line.textStart() + line.textLength();
        if (line.textLength() == 0 || layout.text().at(end - 1) == QChar::LineSeparator) continue;
        characters += line.textLength();
        ++lines;
    }
    if (lines == 0 || textWidth <= 0) return;
    // Mostly the texts of late, so that one odd text does not set it for good.
    const qreal seen = static_cast<qreal>(characters) / lines / textWidth;
    charactersPerPixel_ = charactersPerPixel_ > 0 ? (3 * charactersPerPixel_ + seen) / 4 : seen;
}

LineLimitedLabel::Lines& LineLimitedLabel::layOut(QString source, int textWidth) const {
    // Line breaks of the text break lines in the layout too.
    source.replace('\n', QChar::LineSeparator);
    const int step = fontMetrics().lineSpacing();
    Lines laid;
    laid.width = textWidth;
    laid.layout = std::make_unique<QTextLayout>(source, font());
    QTextLayout& layout = *laid.layout;
    // Kept shaped after the layout ends: the lines are drawn from it.
    layout.setCacheEnabled(true);
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // One line past the shown ones tells that the text goes on.
    const int wanted = lineLimit_ > 0 ? lineLimit_ + 1 : std::numeric_limits<int>::max();
    layout.beginLayout();
    while (laid.linesLaid < wanted) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(textWidth);
        line.setPosition(QPointF(0, laid.linesLaid * step));
        ++laid.linesLaid;
    }
    layout.endLayout();
    learnFrom(layout, laid.linesLaid, textWidth);
    const int shown = lineLimit_ > 0 ? std::min(laid.linesLaid, lineLimit_) : laid.linesLaid;
    for (int n = 0; n < shown; ++n) {
        const QTextLine line = layout.lineAt(n);
        const QString text = source.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
        // The last line it may show ends with an ellipsis when the text goes on.
        laid.lines << (n == lineLimit_ - 1 && laid.linesLaid > lineLimit_
                           ? cutShort(source, line, textWidth, laid)
                           : text);
    }
    laidOut_.push_back(std::move(laid));
    return laidOut_.back();
}

QString LineLimitedLabel::cutShort(const QString& source, const QTextLine& line, int textWidth,
                                   Lines& laid) const {
    // Its words up to the last whose ink leaves room for an ellipsis after it, the ellipsis drawn
    // there: the line is drawn as laid out, only cut short, rather than shaped again. Full stops (or an
    // ellipsis) just before it would run into its dots, so they go with the spaces. Only a first word
    // too long for the room is cut inside.
    const QString ellipsis(QChar(0x2026));
    const int start = line.textStart();
    const auto lastShowing = [&](int end, int from) {
        while (end > from && goesBeforeEllipsis(source[end - 1])) --end;
        return end;
    };
    const qreal room = textWidth - fontMetrics().horizontalAdvance(ellipsis);
    int end = start;
    bool inked = false;
    QTextBoundaryFinder words(QTextBoundaryFinder::Line, source);
    for (int wordEnd = start + line.textLength(); wordEnd > start && end == start;) {
        words.setPosition(wordEnd);
        int wordStart = std::max(start, static_cast<int>(words.toPreviousBoundary()));
        // A run of spaces ends a word too, as it does where lines break.
        for (int n = wordEnd - 1; n > wordStart; --n) {
            if (isBreakingSpace(source[n - 1]) && !source[n].isSpace()) {
                wordStart = n;
                break;
            }
        }
        const int inkedEnd = lastShowing(wordEnd, wordStart);
        if (inkedEnd > wordStart) {
            inked = true;
            if (line.cursorToX(inkedEnd) - line.x() <= room) end = inkedEnd;
        }
        wordEnd = wordStart;
    }
    if (end == start && inked)
        end = lastShowing(line.xToCursor(line.x() + room, QTextLine::CursorOnCharacter), start);
    laid.cutAt = line.cursorToX(end);
    return source.mid(start, end - start) + ellipsis;
}

int LineLimitedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const auto lines = static_cast<int>(linesFor(width - margins.left() - margins.right()).size());
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize LineLimitedLabel::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : minimumSizeHint().width();
    return QSize(width, heightForWidth(width));
}

// No narrower than nothing: a long word wraps rather than widening what holds the label.
QSize LineLimitedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right(),
                 fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

void LineLimitedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintOn(painter, contentsRect());
}

void LineLimitedLabel::paintOn(QPainter& painter, const QRect& area) const {
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const Lines& lines = laidOut(area.width());
    // Each line sits where it was laid out, a line's spacing below the one before.
    const QPointF origin = area.topLeft();
    const int step = fontMetrics().lineSpacing();
    const auto drawWords = [&](const PlacedWords& words, QPointF start) {
        if (drawn_) {
            drawn_->drawLine(painter, words, start);
            return;
        }
        for (const QGlyphRun& run : glyphRunsOf(words)) painter.drawGlyphRun(start, run);
    };
    const auto draw = [&](int n) {
        if (lines.layout) {
            lines.layout->lineAt(n).draw(&painter, origin);
            return;
        }
        drawWords(lines.words[static_cast<std::size_t>(n)], origin + QPointF(0, n * step));
    };
    const int count = static_cast<int>(lines.lines.size());
    const int whole = count - (lines.cutAt ? 1 : 0);
    for (int n = 0; n < whole; ++n) draw(n);
    if (!lines.cutAt) return;
    const int last = count - 1;
    const qreal left = lines.layout ? lines.layout->lineAt(last).x() : 0;
    const QPointF top = origin + QPointF(left, last * step);
    painter.save();
    painter.setClipRect(QRectF(top.x(), top.y(), *lines.cutAt - left, step), Qt::IntersectClip);
    draw(last);
    painter.restore();
    const QString ellipsis(QChar(0x2026));
    if (lines.layout) {
        const qreal ascent = lines.layout->lineAt(last).ascent();
        painter.drawText(QPointF(origin.x() + *lines.cutAt, top.y() + ascent), ellipsis);
        return;
    }
    // Among the words, the ellipsis is a word like the others, shaped once.
    const PlacedWords cut{{words_->shape(ellipsis, {{0, 1}}, font()).front(), *lines.cutAt}};
    drawWords(cut, top);
}

}  // namespace parlendo
