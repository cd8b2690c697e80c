/*
 * Paints a capsule-shaped menu button entirely by itself. setStructure stores the symbol and name,
 * then asks for a new size and a repaint; sizeHint and paintEvent add up the same constants and
 * text width, so a change to one must be made in the other.
 */
#include "views/StructureMenuButton.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "views/Symbols.h"
#include "views/Theme.h"

namespace parlendo {

StructureMenuButton::StructureMenuButton(QWidget* parent) : QToolButton(parent) {
    setFont(theme::captionFont());
    setCursor(Qt::PointingHandCursor);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StructureMenuButton::setStructure(std::string symbol, const QString& name) {
    symbol_ = std::move(symbol);
    // The text names the button for accessibility; the painting below draws it.
    setText(name);
    setProperty("symbol", QString::fromStdString(symbol_));
    // The size policy is Fixed, so the button takes its width from sizeHint, which depends on the
    // name; the layout must be told to ask again.
    updateGeometry();
    update();
}

QSize StructureMenuButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = kSymbolSize + kSpacing + metrics.horizontalAdvance(text()) + kSpacing + kChevronSize;
    const int height = std::max(kSymbolSize, metrics.height());
    // A name 60 wide gives 10 + 4 + 60 + 4 + 7 = 85, then 24 of padding and 4 of shadow room: 113.
    return QSize(width + 2 * kPaddingX + 2 * kShadow, height + 2 * kPaddingY + 2 * kShadow);
}

// The base class's painting is not called, so the style adds no frame or menu arrow of its own.
void StructureMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    const qreal radius = capsule.height() / 2;
    QPainterPath shadow;
    // Moved down by 1, the shadow still fits in the 2-pixel margin around the capsule.
    shadow.addRoundedRect(capsule.translated(0, 1), radius, radius);
    painter.fillPath(shadow, QColor(0, 0, 0, 10));
    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);
    painter.fillPath(shape, theme::cream());

    const qreal ratio = devicePixelRatioF();
    const QColor color = theme::taupe();
    const qreal middle = capsule.center().y();
    qreal x = capsule.left() + kPaddingX;
    painter.drawPixmap(QPointF(x, middle - kSymbolSize / 2.0),
                       symbols::pixmap(symbol_, color, kSymbolSize, ratio));
    x += kSymbolSize + kSpacing;
    const QFontMetrics metrics(font());
    painter.setPen(color);
    painter.drawText(QRectF(x, capsule.top(), metrics.horizontalAdvance(text()), capsule.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
    x += metrics.horizontalAdvance(text()) + kSpacing;
    painter.drawPixmap(QPointF(x, middle - kChevronSize / 2.0),
                       symbols::pixmap("chevron.down", color, kChevronSize, ratio));
    if (hasFocus()) theme::drawFocusRing(painter, capsule, radius);
}

}  // namespace parlendo
