#include "views/ClipFullText.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QWheelEvent>

#include <algorithm>

#include <cmath>

namespace parlendo {

ClipFullText::ClipFullText(int lineSpacing, const QFont& font, const QColor& color, QWidget* parent)
    : QTextEdit(parent), lineSpacing_(lineSpacing) {
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The card's own menu (Copy, Delete) serves here too.
    setContextMenuPolicy(Qt::NoContextMenu);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setFont(font);
    document()->setDefaultFont(font);
    document()->setDocumentMargin(0);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, color);
    setPalette(colors);
    viewport()->setAutoFillBackground(false);
    // The box leaves out the spacing below the last line, which the hidden scroll bar keeps as a
    // range: a selection dragged or moved past the end would still shift the text up by it.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value != 0) verticalScrollBar()->setValue(0);
    });
}

void ClipFullText::setText(const QString& text) {
    if (text == toPlainText()) return;
    setPlainText(text);
    QTextBlockFormat spaced;
    spaced.setLineHeight(lineSpacing_, QTextBlockFormat::LineDistanceHeight);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spaced);
    measuredWidth_ = -1;
    updateGeometry();
}

int ClipFullText::heightForWidth(int width) const {
    if (width == measuredWidth_) return measuredHeight_;
    const qreal shownWidth = document()->textWidth();
    document()->setTextWidth(width);
    const int height = static_cast<int>(std::ceil(document()->size().height()));
    // The spacing after the last line is no part of the text.
    measuredHeight_ = std::max(height - lineSpacing_, fontMetrics().height());
    measuredWidth_ = width;
    document()->setTextWidth(shownWidth);
    return measuredHeight_;
}

QSize ClipFullText::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 200;
    return QSize(width, heightForWidth(width));
}

QSize ClipFullText::minimumSizeHint() const {
    return QSize(0, fontMetrics().height());
}

void ClipFullText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // Scrolled to the top always: the whole text fits.
    verticalScrollBar()->setValue(0);
}

void ClipFullText::wheelEvent(QWheelEvent* event) {
    // Left to the list around the card (and no zoom with Ctrl either).
    event->ignore();
}

}  // namespace parlendo
