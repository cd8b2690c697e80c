/*
 * Fills a rounded box from four corner images and three plain rectangles. A radius of zero or less
 * gives a plain rectangle, and one too large for the box goes through a path. Otherwise corners()
 * supplies a circle, kept in the application's pixmap cache by radius, colour and pixel ratio, and
 * its quarters are copied into place.
 */
#include "views/RoundedBox.h"

#include <QPainterPath>
#include <QPixmapCache>

#include <bit>

namespace parlendo {
namespace {

// A filled circle of the radius, its quarters being the four corners.
QPixmap corners(int radius, const QColor& color, qreal ratio) {
    // The ratio enters by its exact bits, so ratios that differ only slightly get circles of their
    // own.
    const QString key = "rounded-corners:" + QString::number(radius) + ':' +
                        QString::number(color.rgba(), 16) + ':' +
                        QString::number(std::bit_cast<quint64>(ratio), 16);
    QPixmap circle;
    if (QPixmapCache::find(key, &circle)) return circle;
    circle = QPixmap(QSize(2 * radius, 2 * radius) * ratio);
    // Set before painting, so that the path below is in logical units: radius 12 at ratio 2 fills
    // 48 pixels with coordinates 0 to 24.
    circle.setDevicePixelRatio(ratio);
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, 2 * radius, 2 * radius), radius, radius);
    painter.fillPath(shape, color);
    painter.end();
    QPixmapCache::insert(key, circle);
    return circle;
}

}  // namespace

void fillRoundedBox(QPainter& painter, const QRect& box, int radius, const QColor& color) {
    if (radius <= 0) {
        painter.fillRect(box, color);
        return;
    }
    // Too small for round corners of that radius: the path's corners are then elliptic.
    if (2 * radius > box.width() || 2 * radius > box.height()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(box), radius, radius);
        painter.fillPath(path, color);
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QPixmap circle = corners(radius, color, ratio);
    const int r = radius;
    // Source rectangles count the pixmap's own pixels: with r 12 and ratio 2, quarter(1, 0) starts
    // at x 24 and is 24 wide.
    const auto quarter = [&](int x, int y) {
        return QRectF(x * r * ratio, y * r * ratio, r * ratio, r * ratio);
    };
    painter.drawPixmap(QRectF(box.left(), box.top(), r, r), circle, quarter(0, 0));
    // QRect::right() is left + width - 1, hence the + 1: left 10 and width 100 give 109, so a
    // corner of 12 spans 98 to 110.
    painter.drawPixmap(QRectF(box.right() + 1 - r, box.top(), r, r), circle, quarter(1, 0));
    painter.drawPixmap(QRectF(box.left(), box.bottom() + 1 - r, r, r), circle, quarter(0, 1));
    painter.drawPixmap(QRectF(box.right() + 1 - r, box.bottom() + 1 - r, r, r), circle, quarter(1, 1));
    // Between the corners: the top and bottom bands, then the full width in the middle.
    painter.fillRect(QRect(box.left() + r, box.top(), box.width() - 2 * r, r), color);
    painter.fillRect(QRect(box.left() + r, box.bottom() + 1 - r, box.width() - 2 * r, r), color);
    // The pieces do not overlap, so a translucent colour is not blended twice; at height 24 and
    // radius 12 this one is empty.
    painter.fillRect(QRect(box.left(), box.top() + r, box.width(), box.height() - 2 * r), color);
}

}  // namespace parlendo
