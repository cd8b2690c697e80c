#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>

namespace parlendo {

// Fills a box with rounded corners in one colour, as an antialiased rounded-rectangle path would,
// for a box on whole pixels. Where the radius fits, only the corners are antialiased (drawn once per colour and radius,
// then copied); the rest is plain rectangles. Qt fills a path of a few hundred spans, such as a
// card's, on several threads, and waking them costs more than the filling.
void fillRoundedBox(QPainter& painter, const QRect& box, int radius, const QColor& color);

}  // namespace parlendo
