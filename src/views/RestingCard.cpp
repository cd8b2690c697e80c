#include "views/RestingCard.h"

#include <QPixmapCache>

#include <bit>
#include <cmath>

#include "views/RoundedBox.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

constexpr QRgb kShadow = qRgba(0, 0, 0, 8);

}  // namespace

// The shadow is the box a pixel lower, under the opaque box: it can show only below the box's
// bottom corners and edge (its top corners fall inside the box's), and blending the rest of it
// cost more than the card's text.
void paintRestingOutline(QPainter& painter, const QRect& card) {
    constexpr int r = kRestingCardRadius;
    const QRect box = restingCardBox(card);
    const QRect covered = box.adjusted(0, r, 0, -r);
    const QRect shadow = box.translated(0, 1);
    if (covered.isEmpty()) {
        fillRoundedBox(painter, shadow, r, QColor::fromRgba(kShadow));
    } else {
        // Below the bottom corners, and the one row under the box's edge between them.
        const int below = covered.bottom() + 1;
        const int right = box.right() + 1 - r;
        const QRect visible[] = {
            QRect(box.left(), below, r, shadow.bottom() + 1 - below),
            QRect(right, below, r, shadow.bottom() + 1 - below),
            QRect(box.left() + r, shadow.bottom(), right - box.left() - r, 1),
        };
        for (const QRect& part : visible) {
            painter.setClipRect(part);
            fillRoundedBox(painter, shadow, r, QColor::fromRgba(kShadow));
        }
        painter.setClipping(false);
    }
    fillRoundedBox(painter, box, r, theme::cream());
}

// Cards differ in size only: between their corners every row, and every column, is the same. The
// corners are copied from one small card drawn once, the rest filled, which costs a fraction of
// blending a whole card's width of copied pixels.
void paintRestingCard(QPainter& painter, const QRect& card) {
    constexpr int r = kRestingCardRadius;
    // The column left of the box and its corners; the row above it and its top corners; its
    // bottom corners, the shadow's row and the row below.
    constexpr int kSide = 1 + r;
    constexpr int kTop = 1 + r;
    constexpr int kBottom = r + 3;
    const qreal ratio = painter.device()->devicePixelRatioF();
    const int across = card.width() - 2 * kSide;
    const int between = card.height() - kTop - kBottom;
    // A copy at a fractional ratio would not land on whole device pixels.
    if (across <= 0 || between <= 0 || ratio != std::floor(ratio)) {
        paintRestingOutline(painter, card);
        return;
    }
    const QString key = "resting-card:" + QString::number(std::bit_cast<quint64>(ratio), 16);
    const QSize small(2 * kSide + 1, kTop + 1 + kBottom);
    QPixmap corners;
    if (!QPixmapCache::find(key, &corners)) {
        corners = QPixmap(small * ratio);
        corners.setDevicePixelRatio(ratio);
        corners.fill(Qt::transparent);
        QPainter drawing(&corners);
        drawing.setRenderHint(QPainter::Antialiasing);
        paintRestingOutline(drawing, QRect(QPoint(0, 0), small));
        drawing.end();
        QPixmapCache::insert(key, corners);
    }
    const auto copy = [&](int x, int y, int width, int height, int fromX, int fromY) {
        painter.drawPixmap(QRectF(card.left() + x, card.top() + y, width, height), corners,
                           QRectF(fromX * ratio, fromY * ratio, width * ratio, height * ratio));
    };
    const int right = card.width() - kSide;
    const int bottom = card.height() - kBottom;
    copy(0, 0, kSide, kTop, 0, 0);
    copy(right, 0, kSide, kTop, kSide + 1, 0);
    copy(0, bottom, kSide, kBottom, 0, kTop + 1);
    copy(right, bottom, kSide, kBottom, kSide + 1, kTop + 1);
    const QColor cream = theme::cream();
    painter.fillRect(QRect(card.left() + kSide, card.top() + 1, across, r), cream);
    painter.fillRect(QRect(card.left() + 1, card.top() + kTop, card.width() - 2, between), cream);
    painter.fillRect(QRect(card.left() + kSide, card.top() + bottom, across, r), cream);
    // The shadow's one row under the box's edge.
    painter.fillRect(QRect(card.left() + kSide, card.top() + bottom + r, across, 1),
                     QColor::fromRgba(kShadow));
}

}  // namespace parlendo
