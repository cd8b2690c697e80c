#include "views/PlainTextLabel.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace parlendo {
namespace {

// The most a word may ask for before it breaks, in average characters: a long name still fits
// whole, a hash or a token breaks.
constexpr int kLongestUnbrokenWord = 16;
// The width a label would like when it has the room, in average characters; longer texts wrap.
constexpr int kPreferredLine = 80;
constexpr int kUnbounded = 1 << 20;

}  // namespace

PlainTextLabel::PlainTextLabel(QWidget* parent) : PlainTextLabel(QString(), parent) {}

PlainTextLabel::PlainTextLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    heights_.fill(QPoint(-1, 0));
    setTextFormat(Qt::PlainText);
    // Gives the label its height-for-width policy.
    setWordWrap(true);
}

PlainTextLabel::~PlainTextLabel() = default;

void PlainTextLabel::setLineSpacing(int pixels) {
    if (pixels == lineSpacing_) return;
    lineSpacing_ = pixels;
    updateGeometry();
    update();
}

PlainTextLabel::Source PlainTextLabel::source() const {
    return {text(), font(), alignment(), layoutDirection(), lineSpacing_};
}

void PlainTextLabel::forgetIfChanged() const {
    Source now = source();
    if (now == measured_) return;
    measured_ = std::move(now);
    heights_.fill(QPoint(-1, 0));
    widestWord_ = -1;
    naturalWidth_ = -1;
    drawn_.reset();
}

QSize PlainTextLabel::insets() const {
    const int m = margin();
    return size() - contentsRect().adjusted(m, m, -m, -m).size();
}

int PlainTextLabel::layOut(QTextLayout& layout, int textWidth, QTextOption::WrapMode wrap) const {
    QString shown = text();
    // Every kind of line break breaks the line, and none is drawn as a glyph.
    shown.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    shown.replace(QLatin1Char('\r'), QChar::LineSeparator);
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wrap);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(textWidth);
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
    return static_cast<int>(std::ceil(widest));
}

int PlainTextLabel::textHeight(int textWidth) const {
    forgetIfChanged();
    const auto known =
        std::find_if(heights_.begin(), heights_.end(), [textWidth](QPoint h) { return h.x() == textWidth; });
    if (known != heights_.end()) return known->y();
    QTextLayout layout;
    const int height = layOut(layout, textWidth, QTextOption::WrapAtWordBoundaryOrAnywhere);
    heights_[nextHeight_] = QPoint(textWidth, height);
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return height;
}

int PlainTextLabel::heightForWidth(int width) const {
    const QSize around = insets();
    return textHeight(std::max(0, width - around.width())) + around.height();
}

QSize PlainTextLabel::minimumSizeHint() const {
    forgetIfChanged();
    // Laid out a word to a line, the widest line is the widest word.
    if (widestWord_ < 0) widestWord_ = widestLine(0, QTextOption::WordWrap);
    const QSize around = insets();
    const int width = std::min(widestWord_, kLongestUnbrokenWord * fontMetrics().averageCharWidth());
    // As tall as one line: the height for the width the label gets comes from heightForWidth.
    return QSize(width + around.width(), textHeight(kUnbounded) + around.height());
}

QSize PlainTextLabel::sizeHint() const {
    forgetIfChanged();
    if (naturalWidth_ < 0) naturalWidth_ = widestLine(kUnbounded, QTextOption::ManualWrap);
    const QSize around = insets();
    const int width = std::min(naturalWidth_, kPreferredLine * fontMetrics().averageCharWidth());
    return QSize(width + around.width(), textHeight(width) + around.height());
}

void PlainTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const int m = margin();
    const QRect area = contentsRect().adjusted(m, m, -m, -m);
    forgetIfChanged();
    if (!drawn_ || drawnWidth_ != area.width()) {
        drawn_ = std::make_unique<QTextLayout>();
        layOut(*drawn_, area.width(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        drawnWidth_ = area.width();
    }
    const int height = textHeight(area.width());
    int top = area.top();
    if (alignment() & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += area.height() - height;
    painter.setPen(palette().color(foregroundRole()));
    drawn_->draw(&painter, QPointF(area.left(), top));
}

}  // namespace parlendo
