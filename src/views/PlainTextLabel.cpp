/*
 * Lays out, measures, draws and selects plain text with QTextLayout in place of QLabel's own text
 * drawing. The size hints, painting and mouse handling all go through layOut(), and textHeight()
 * and lines() wrap alike, so the height reported matches the lines drawn. Results are cached, and
 * forgetIfChanged() must run before a cache or the selection is read, because QLabel's setters
 * don't announce their changes here. The selection is two positions in the laid-out text: the
 * mouse handlers turn points into positions, select() stores them and asks for a repaint, and
 * paintEvent() colours the range.
 */
#include "views/PlainTextLabel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

namespace parlendo {
namespace {

// The most a word may ask for before it breaks, in average characters: a long name still fits
// whole, a hash or a token breaks.
constexpr int kLongestUnbrokenWord = 16;
// The width a label would like when it has the room, in average characters; longer texts wrap.
constexpr int kPreferredLine = 80;
// 1,048,576 pixels, wide enough in practice that only the text's own line breaks end a line.
constexpr int kUnbounded = 1 << 20;

}  // namespace

PlainTextLabel::PlainTextLabel(QWidget* parent) : PlainTextLabel(QString(), parent) {}

PlainTextLabel::PlainTextLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // A default QPoint is (0, 0), which would pass for a known height of 0 at width 0, a width
    // heightForWidth() can ask for.
    heights_.fill(QPoint(-1, 0));
    setTextFormat(Qt::PlainText);
    // Gives the label its height-for-width policy.
    setWordWrap(true);
}

PlainTextLabel::~PlainTextLabel() = default;

void PlainTextLabel::setLineSpacing(int pixels) {
    if (pixels == lineSpacing_) return;
    lineSpacing_ = pixels;
    // The caches need no clearing here: the spacing is part of Source, so the next
    // forgetIfChanged() sees the difference.
    updateGeometry();
    update();
}

PlainTextLabel::Source PlainTextLabel::source() const {
    return {text(), font(), alignment(), layoutDirection(), lineSpacing_};
}

void PlainTextLabel::setSelectable(bool selectable) {
    selectable_ = selectable;
    // Key events reach only the focused widget, so a click has to give focus before the copy and
    // select-all keys can work.
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    if (selectable)
        setCursor(Qt::IBeamCursor);
    else
        unsetCursor();
    select(0, 0);
}

QString PlainTextLabel::selection() const {
    // lines() runs before the arguments are read, so after a change of text both ends are already
    // 0. The cursor may lie before the anchor: anchor 7 and cursor 3 give mid(3, 4).
    QString chosen = lines().text().mid(std::min(anchor_, cursor_), std::abs(cursor_ - anchor_));
    chosen.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return chosen;
}

void PlainTextLabel::forgetIfChanged() const {
    Source now = source();
    if (now == measured_) return;
    // Only a new text makes the positions meaningless; a new font or alignment moves the lines but
    // keeps the selection.
    if (now.text != measured_.text) anchor_ = cursor_ = 0;
    measured_ = std::move(now);
    heights_.fill(QPoint(-1, 0));
    widestWord_ = -1;
    naturalWidth_ = -1;
    drawn_.reset();
}

QSize PlainTextLabel::insets() const {
    const int m = margin();
    // For example, a 200 by 50 label with a margin of 4 and nothing else around the text gives 8
    // by 8.
    return size() - contentsRect().adjusted(m, m, -m, -m).size();
}

int PlainTextLabel::layOut(QTextLayout& layout, int textWidth, QTextOption::WrapMode wrap) const {
    QString shown = text();
    // Every kind of line break breaks the line, and none is drawn as a glyph.
    shown.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    // Must come after the replacement of the pair "\r\n", or each pair would turn into two line
    // breaks.
    shown.replace(QLatin1Char('\r'), QChar::LineSeparator);
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    // Only the horizontal part goes to the layout; textOrigin() handles the vertical part.
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wrap);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    // Keeps the shaped text after endLayout(), so later drawing and position lookups don't shape
    // it again.
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(textWidth);
        // Spacing goes between lines, not before the first or after the last: three lines of 20
        // with a spacing of 4 start at 0, 24 and 48 and return 68.
        if (y > 0) y += lineSpacing_;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(y));
}

int PlainTextLabel::widestLine(int textWidth, QTextOption::WrapMode wrap) const {
    QTextLayout layout;
    layOut(layout, textWidth, wrap);
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    // Rounded up, so that a label given this width doesn't wrap for want of a fraction of a pixel.
    return static_cast<int>(std::ceil(widest));
}

int PlainTextLabel::textHeight(int textWidth) const {
    forgetIfChanged();
    const auto known =
        std::find_if(heights_.begin(), heights_.end(), [textWidth](QPoint h) { return h.x() == textWidth; });
    if (known != heights_.end()) return known->y();
    QTextLayout layout;
    const int height = layOut(layout, textWidth, QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The four entries are filled in turn, so a fifth width replaces the oldest.
    heights_[nextHeight_] = QPoint(textWidth, height);
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return height;
}

int PlainTextLabel::heightForWidth(int width) const {
    const QSize around = insets();
    // A width smaller than the insets counts as no room for text, never as a negative width, since
    // -1 marks an empty cache entry.
    return textHeight(std::max(0, width - around.width())) + around.height();
}

QSize PlainTextLabel::minimumSizeHint() const {
    forgetIfChanged();
    // Laid out a word to a line, the widest line is the widest word.
    if (widestWord_ < 0) widestWord_ = widestLine(0, QTextOption::WordWrap);
    const QSize around = insets();
    // The cached width is uncapped. With an average character of 8 pixels the cap is 128: a word
    // of 40 asks for 40, one of 300 asks for 128 and breaks.
    const int width = std::min(widestWord_, kLongestUnbrokenWord * fontMetrics().averageCharWidth());
    // As tall as one line: the height for the width the label gets comes from heightForWidth.
    return QSize(width + around.width(), textHeight(kUnbounded) + around.height());
}

QSize PlainTextLabel::sizeHint() const {
    forgetIfChanged();
    if (naturalWidth_ < 0) naturalWidth_ = widestLine(kUnbounded, QTextOption::ManualWrap);
    const QSize around = insets();
    const int width = std::min(naturalWidth_, kPreferredLine * fontMetrics().averageCharWidth());
    // The height belongs to the capped width: with 8-pixel characters, a text 1000 wide asks for
    // 640 and the height of its wrapped lines.
    return QSize(width + around.width(), textHeight(width) + around.height());
}

QRect PlainTextLabel::textArea() const {
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

const QTextLayout& PlainTextLabel::lines() const {
    forgetIfChanged();
    const int width = textArea().width();
    if (!drawn_ || drawnWidth_ != width) {
        // This destroys the previous layout, so a reference from an earlier call must not be kept
        // across a change of text, style or width.
        drawn_ = std::make_unique<QTextLayout>();
        layOut(*drawn_, width, QTextOption::WrapAtWordBoundaryOrAnywhere);
        drawnWidth_ = width;
    }
    return *drawn_;
}

QPointF PlainTextLabel::textOrigin() const {
    const QRect area = textArea();
    const int height = textHeight(area.width());
    int top = area.top();
    // Text 20 high in an area 50 high starts 15 down. Text taller than the area gets a negative
    // offset and overflows equally above and below.
    if (alignment() & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += area.height() - height;
    return QPointF(area.left(), top);
}

void PlainTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QTextLayout& shown = lines();
    QList<QTextLayout::FormatRange> chosen;
    if (anchor_ != cursor_) {
        QTextLayout::FormatRange range;
        range.start = std::min(anchor_, cursor_);
        range.length = std::abs(cursor_ - anchor_);
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        chosen.push_back(range);
    }
    painter.setPen(palette().color(foregroundRole()));
    shown.draw(&painter, textOrigin(), chosen);
}

int PlainTextLabel::positionAt(QPointF point) const {
    const QTextLayout& shown = lines();
    const QPointF at = point - textOrigin();
    const int last = shown.lineCount() - 1;
    for (int i = 0; i <= last; ++i) {
        const QTextLine line = shown.lineAt(i);
        // The gap under a line belongs to that line: with lines of 20 and a spacing of 4, y 23 is
        // on the first and y 24 on the second. Points above the text fall on the first line,
        // points below it on the last.
        if (i == last || at.y() < line.y() + line.height() + lineSpacing_) return line.xToCursor(at.x());
    }
    return 0;
}

void PlainTextLabel::select(int anchor, int cursor) {
    // Takes in a pending change of text first; otherwise the next read would notice it and reset
    // the selection stored here.
    forgetIfChanged();
    if (anchor == anchor_ && cursor == cursor_) return;
    anchor_ = anchor;
    cursor_ = cursor;
    update();
}

void PlainTextLabel::selectAll() {
    // Counts the laid-out text, where "\r\n" is one character: "a\r\nb" gives 3, not 4.
    select(0, static_cast<int>(lines().text().size()));
}

void PlainTextLabel::copy(QClipboard::Mode mode) const {
    // An empty selection leaves the clipboard as it was.
    if (anchor_ != cursor_) QGuiApplication::clipboard()->setText(selection(), mode);
}

void PlainTextLabel::mousePressEvent(QMouseEvent* event) {
    if (!selectable_ || event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    const int at = positionAt(event->position());
    // With Shift the old anchor stays and the selection stretches to the click; without it both
    // ends meet there, which clears the selection.
    select(event->modifiers() & Qt::ShiftModifier ? anchor_ : at, at);
}

void PlainTextLabel::mouseMoveEvent(QMouseEvent* event) {
    // A move event has no button of its own, so the held buttons are tested instead.
    if (!selectable_ || !(event->buttons() & Qt::LeftButton)) return QLabel::mouseMoveEvent(event);
    select(anchor_, positionAt(event->position()));
}

void PlainTextLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (!selectable_ || event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
    // X11's primary selection: what is selected pastes with the middle button.
    if (QGuiApplication::clipboard()->supportsSelection()) copy(QClipboard::Selection);
}

void PlainTextLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!selectable_ || event->button() != Qt::LeftButton) return QLabel::mouseDoubleClickEvent(event);
    // The word under the pointer.
    const int at = positionAt(event->position());
    const QString shown = lines().text();
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, shown);
    words.setPosition(at);
    const bool starts = words.boundaryReasons() & QTextBoundaryFinder::StartOfItem;
    // At the start of a word, stepping back would reach the item before it, so the position itself
    // is used. In "one two", positions 4 and 5 both select 4 to 7.
    const qsizetype start = starts ? at : words.toPreviousBoundary();
    // Stepping back moved the finder, so it returns to the pointer before looking for the end.
    words.setPosition(at);
    const qsizetype end = words.toNextBoundary();
    select(static_cast<int>(std::max<qsizetype>(start, 0)), static_cast<int>(end < 0 ? shown.size() : end));
}

void PlainTextLabel::keyPressEvent(QKeyEvent* event) {
    if (selectable_ && event->matches(QKeySequence::Copy))
        copy(QClipboard::Clipboard);
    else if (selectable_ && event->matches(QKeySequence::SelectAll))
        selectAll();
    else
        QLabel::keyPressEvent(event);
}

void PlainTextLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (!selectable_) return QLabel::contextMenuEvent(event);
    QMenu menu(this);
    menu.addAction(tr("&Copy"), this, [this] { copy(QClipboard::Clipboard); })
        ->setEnabled(anchor_ != cursor_);
    menu.addAction(tr("Select All"), this, [this] { selectAll(); });
    menu.exec(event->globalPos());
}

}  // namespace parlendo
