/*
 * Wraps plain text in an HTML block of fixed line height and caches heights by width. A changed
 * text, font or margin is noticed by comparison at the next height request.
 */
#include "views/SpacedTextLabel.h"

#include <algorithm>

namespace parlendo {

SpacedTextLabel::SpacedTextLabel(int lineSpacing, QWidget* parent) : QLabel(parent), lineSpacing_(lineSpacing) {
    heights_.fill(QPoint(-1, 0));
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextFormat(Qt::RichText);
}

void SpacedTextLabel::setSpacedText(const QString& text) {
    const int height = QFontMetrics(font()).lineSpacing() + lineSpacing_;
    // The text goes in last, so a "%1" or "%2" typed in it is not taken for a placeholder.
    setText(QString("<div style=\"white-space: pre-wrap; line-height: %1px\">%2</div>")
                .arg(height)
                .arg(text.toHtmlEscaped()));
}

int SpacedTextLabel::heightForWidth(int width) const {
    if (text() != measuredText_ || font() != measuredFont_ || contentsMargins() != measuredMargins_) {
        measuredText_ = text();
        measuredFont_ = font();
        measuredMargins_ = contentsMargins();
        heights_.fill(QPoint(-1, 0));
    }
    const auto known = std::find_if(heights_.begin(), heights_.end(), [width](QPoint h) { return h.x() == width; });
    if (known != heights_.end()) return known->y();
    const int height = QLabel::heightForWidth(width);
    heights_[nextHeight_] = QPoint(width, height);
    // A fifth width overwrites the oldest of the four entries.
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return height;
}

}  // namespace parlendo
