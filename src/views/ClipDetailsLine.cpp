/*
 * Lays out and paints a single row made of a symbol and five short texts, two of them dots.
 * Setting a text shapes it at once, so sizing and painting only read finished layouts. Both
 * setters end in changed(), which renews the accessible name, size and drawing together. paintOn()
 * holds the whole drawing and needs no paint event, so another widget's painter can use it too.
 */
#include "views/ClipDetailsLine.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "views/DrawnWords.h"
#include "views/PreparedTexts.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

// Between the symbol and the structure's name, and between the parts of the line.
constexpr qreal kSymbolGap = 4;
constexpr qreal kPartGap = 8;

}  // namespace

ClipDetailsLine::ClipDetailsLine(QWidget* parent) : QWidget(parent) {
    setFont(theme::captionFont());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Plain text, so characters that look like markup are shown as they are.
    for (QStaticText& part : parts_) part.setTextFormat(Qt::PlainText);
    // The font must already be set, as setPart() shapes with it; no later call replaces the dots.
    setPart(kFirstDot, QString::fromUtf8("\u00B7"));
    setPart(kSecondDot, QString::fromUtf8("\u00B7"));
}

// An unchanged text keeps its layout. Otherwise the shared texts, when given, replace the whole
// part, its text format included.
void ClipDetailsLine::setPart(Part part, const QString& text) {
    if (parts_[part].text() == text) return;
    if (texts_) {
        parts_[part] = texts_->get(text, font());
        return;
    }
    parts_[part].setText(text);
    parts_[part].prepare(QTransform(), font());
}

void ClipDetailsLine::changed() {
    // Read out as the labels it stands for would be.
    setAccessibleName(parts_[kFormat].text() + ", " + parts_[kElapsed].text() + ", " + parts_[kWords].text());
    updateGeometry();
    update();
}

void ClipDetailsLine::setDetails(const QPixmap& symbol, const QString& format, const QString& elapsed,
                                 const QString& words) {
    symbol_ = symbol;
    setPart(kFormat, format);
    setPart(kElapsed, elapsed);
    setPart(kWords, words);
    changed();
}

void ClipDetailsLine::setElapsed(const QString& elapsed) {
    if (parts_[kElapsed].text() == elapsed) return;
    setPart(kElapsed, elapsed);
    changed();
}

QSize ClipDetailsLine::sizeHint() const {
    // Four gaps separate the five parts: 4 + 8 * 4 = 36 pixels besides the symbol and texts.
    qreal width = symbolSize().width() + kSymbolGap + kPartGap * (kParts - 1);
    qreal height = symbolSize().height();
    for (const QStaticText& part : parts_) {
        width += std::ceil(part.size().width());
        height = std::max(height, part.size().height());
    }
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void ClipDetailsLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintOn(painter, QPoint(), height());
}

void ClipDetailsLine::paintOn(QPainter& painter, QPoint at, int height) const {
    painter.setFont(font());
    // Each part centred on the line, as the texts beside a symbol are.
    const auto centred = [height](qreal partHeight) { return std::floor((height - partHeight) / 2); };
    painter.drawPixmap(at + QPointF(0, centred(symbolSize().height())), symbol_);
    qreal x = symbolSize().width() + kSymbolGap;
    for (int part = 0; part < kParts; ++part) {
        const bool dot = part == kFirstDot || part == kSecondDot;
        painter.setPen(dot ? theme::withOpacity(theme::taupe(), 0.5) : theme::taupe());
        const QSizeF size = parts_[part].size();
        const QPointF where = at + QPointF(x, centred(size.height()));
        if (drawn_)
            drawn_->drawText(painter, parts_[part], where);
        else
            painter.drawStaticText(where, parts_[part]);
        // Rounded up as in sizeHint(), so that the drawn line fits the width asked for.
        x += std::ceil(size.width()) + kPartGap;
    }
}

}  // namespace parlendo
