#include "views/LineLimitedLabel.h"

#include <QPainter>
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
    // A few lines of what may be a long dictation: no more of it is laid out than those lines
    // could hold, as no character that shows is narrower than a pixel.
    qsizetype room = lineLimit_ > 0 ? qsizetype{lineLimit_} * std::max(textWidth, 1) : text().size();
    if (room > 0 && room < text().size() && text()[room - 1].isHighSurrogate()) --room;
    if (room < text().size()) {
        Lines& laid = layOut(text().left(room), textWidth, true);
        if (laid.lines.size() == lineLimit_) return laid;
        laidOut_.pop_back();
    }
    return layOut(text(), textWidth, false);
}

LineLimitedLabel::Lines& LineLimitedLabel::layOut(QString source, int textWidth, bool goesOn) const {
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
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth);
        line.setPosition(QPointF(0, laid.lines.size() * step));
        const QString shown = source.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
        if (lineLimit_ > 0 && laid.lines.size() == lineLimit_ - 1) {
            // The last line it may show: when the text goes on, it ends with an ellipsis, cut
            // further to make room for it.
            if (layout.createLine().isValid() || goesOn) {
                const QString cut =
                    fontMetrics().elidedText(shown.trimmed() + QChar(0x2026), Qt::ElideRight, textWidth);
                laid.cutLine = std::make_unique<QTextLayout>(cut, font());
                laid.cutLine->setCacheEnabled(true);
                laid.cutLine->setTextOption(option);
                laid.cutLine->beginLayout();
                QTextLine only = laid.cutLine->createLine();
                only.setLineWidth(textWidth);
                only.setPosition(line.position());
                laid.cutLine->endLayout();
                laid.lines << cut;
            } else {
                laid.lines << shown;
            }
            break;
        }
        laid.lines << shown;
    }
    layout.endLayout();
    laidOut_.push_back(std::move(laid));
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
    const Lines& lines = laidOut(area.width());
    // Each line sits where it was laid out, a line's spacing below the one before.
    const QPointF origin = area.topLeft();
    const int fromLayout = static_cast<int>(lines.lines.size()) - (lines.cutLine ? 1 : 0);
    for (int n = 0; n < fromLayout; ++n) lines.layout->lineAt(n).draw(&painter, origin);
    if (lines.cutLine) lines.cutLine->lineAt(0).draw(&painter, origin);
}

}  // namespace parlendo
