#pragma once

#include <QPainter>
#include <QRect>

namespace parlendo {

// A collapsed card at rest: a cream box with round corners over a faint shadow a pixel lower.
constexpr int kRestingCardRadius = 12;

// The box within the card's rectangle, leaving room around it for the shadow.
inline QRect restingCardBox(const QRect& card) {
    return card.adjusted(1, 1, -1, -3);
}

// The card drawn from its pieces: the corners, the rectangles between them and the shadow's
// visible parts.
void paintRestingOutline(QPainter& painter, const QRect& card);

// The same drawing, as a long list of cards draws it over and over.
void paintRestingCard(QPainter& painter, const QRect& card);

}  // namespace parlendo
