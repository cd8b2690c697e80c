#include "views/LineLimitedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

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

QStringList LineLimitedLabel::linesFor(int textWidth) const {
    return laidOut(textWidth).lines;
}

LineLimitedLabel::Lines& LineLimitedLabel::laidOut(int textWidth) const {
    if (laidOutLimit_ != lineLimit_ || laidOutText_ != text() || laidOutFont_ != font()) {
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
    QString source = text();
    // Line breaks of the text break lines in the layout too.
    source.replace('\n', QChar::LineSeparator);
    QTextLayout layout(source, font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth);
        QString shown = source.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
        if (lineLimit_ > 0 && lines.size() == lineLimit_ - 1) {
            // The last line it may show: when the text goes on, it ends with an ellipsis, cut
            // further to make room for it.
            if (layout.createLine().isValid())
                shown = fontMetrics().elidedText(shown.trimmed() + QChar(0x2026), Qt::ElideRight, textWidth);
            lines << shown;
            break;
        }
        lines << shown;
    }
    layout.endLayout();
    laidOut_.push_back({textWidth, lines, {}});
    return laidOut_.back();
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
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    Lines& lines = laidOut(area.width());
    if (lines.shaped.empty()) {
        for (const QString& line : lines.lines) {
            QStaticText shaped(line);
            shaped.setTextFormat(Qt::PlainText);
            shaped.prepare(painter.transform(), font());
            lines.shaped.push_back(std::move(shaped));
        }
    }
    const int step = fontMetrics().lineSpacing();
    int top = area.top();
    for (const QStaticText& line : lines.shaped) {
        const QRect shown = QStyle::alignedRect(layoutDirection(), alignment(), line.size().toSize(),
                                                QRect(area.left(), top, area.width(), step));
        painter.drawStaticText(shown.topLeft(), line);
        top += step;
    }
}

}  // namespace parlendo
