/*
 * Draws a sign-in button entirely by itself, with QAbstractButton supplying the text, pressed
 * state and clicks. paintEvent() fills the capsule, outlines it, adds a ring when focused, then
 * places the mark, the chevron and the title between them. The symbol name picks the mark's
 * picture, colour and size. sizeHint() adds up the same measures that paintEvent() lays out, so
 * the two must change together.
 */
#include "views/ProviderButton.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

#include "views/Symbols.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

constexpr int kHeight = 56;
constexpr int kPadding = 18;
constexpr int kSpacing = 12;
constexpr int kIconBox = 22;

// The mark's own colour: Apple's in the text colour, Google's in its blue.
QColor markColor(const std::string& symbol) {
    if (symbol == "google.logo") return QColor(0x42, 0x85, 0xF4);
    if (symbol == "globe") return theme::taupe();
    return theme::cocoa();
}

}  // namespace

ProviderButton::ProviderButton(const QString& title, std::string symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(theme::roundedFont(16, QFont::DemiBold));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(theme::withOpacity(theme::rose(), 0.08));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    // The widget takes ownership of the effect.
    setGraphicsEffect(shadow);
}

QSize ProviderButton::sizeHint() const {
    // The last 12 is the chevron's size in paintEvent(). All but the title comes to 94, so a title
    // 100 wide asks for 194, and the text box there comes out exactly 100 wide.
    return {kPadding * 2 + kIconBox + kSpacing * 2 + fontMetrics().horizontalAdvance(text()) + 12, kHeight};
}

void ProviderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A disabled button fades as a whole, as a plain button does.
    if (!isEnabled()) painter.setOpacity(0.5);
    // Half a pixel in, so the 1-wide outline, centred on its path, covers whole pixels and isn't
    // cut off at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    // 28 is half of kHeight and must follow it for the ends to stay round.
    capsule.addRoundedRect(frame, 28, 28);
    painter.fillPath(capsule, isDown() ? theme::cream().darker(104) : theme::cream());
    QLinearGradient outline(frame.topLeft(), frame.bottomRight());
    outline.setColorAt(0, theme::withOpacity(theme::rose(), 0.35));
    outline.setColorAt(1, theme::withOpacity(theme::rose(), 0.12));
    painter.setPen(QPen(QBrush(outline), 1));
    painter.drawPath(capsule);
    if (hasFocus()) {
        painter.setPen(QPen(theme::withOpacity(theme::pink(), 0.6), 2));
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 27, 27);
    }

    const int markSize = symbol_ == "google.logo" ? 20 : 18;
    const QRect iconBox(kPadding, (height() - kIconBox) / 2, kIconBox, kIconBox);
    const QPixmap mark = symbols::pixmap(symbol_, markColor(symbol_), markSize, devicePixelRatioF());
    // QRect's centre rounds down, hence the - 1. An 18 mark in the 22 box at x 18 starts at 28 - 8
    // = 20, leaving 2 on each side; a 20 mark starts at 19, leaving 1.
    painter.drawPixmap(QRect(QPoint(0, 0), QSize(markSize, markSize)).translated(
                           iconBox.center() - QPoint(markSize / 2 - 1, markSize / 2 - 1)),
                       mark);
    const int chevronSize = 12;
    const QRect chevron(width() - kPadding - chevronSize, (height() - chevronSize) / 2, chevronSize, chevronSize);
    painter.drawPixmap(chevron, symbols::pixmap("chevron.right", theme::rose(), chevronSize, devicePixelRatioF()));
    painter.setPen(theme::cocoa());
    painter.setFont(font());
    // QRect::right() is the last column inside the box, so + 1 gives the true edge: 39 + 1 + 12
    // starts the title at 52.
    const QRect textBox(iconBox.right() + 1 + kSpacing, 0, chevron.left() - kSpacing - iconBox.right() - 1 - kSpacing,
                        height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace parlendo
