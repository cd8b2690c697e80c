#include "views/RestingCard.h"

#include <QPixmapCache>

#include <bit>
#include <cmath>

#include "views/RoundedBox.h"
#include "views/Theme.h"

namespace parlendo {

// The shadow is the box a pixel lower, under the opaque box: it can show only below the box's
// bottom corners and edge (its top corners fall inside the box's), and blending the rest of it
// cost more than the card's text.
void paintRestingOutline(QPainter& painter, const QRect& card) {
    constexpr int r = kRestingCardRadius;
    const QColor shadowColor(0, 0, 0, 8);
    const QRect box = restingCardBox(card);
    const QRect covered = box.adjusted(0, r, 0, -r);
    const QRect shadow = box.translated(0, 1);
    if (covered.isEmpty()) {
        fillRoundedBox(painter, shadow, r, shadowColor);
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
            fillRoundedBox(painter, shadow, r, shadowColor);
        }
        painter.setClipping(false);
    }
    fillRoundedBox(painter, box, r, theme::cream());
}

// The cards of a list share their width and differ in height only, and between a card's top
// corners and its bottom ones every row is the same: its top and bottom are copied from one short
// card drawn once, and the rows between are filled.
void paintRestingCard(QPainter& painter, const QRect& card) {
    // The row above the box and its top corners; its bottom corners, the shadow and the rows below.
    constexpr int kTop = 1 + kRestingCardRadius;
    constexpr int kBottom = kRestingCardRadius + 3;
    const qreal ratio = painter.device()->devicePixelRatioF();
    const int between = card.height() - kTop - kBottom;
    // A copy at a fractional ratio would not land on whole device pixels.
    if (between <= 0 || ratio != std::floor(ratio)) {
        paintRestingOutline(painter, card);
        return;
    }
    const QString key = "resting-card:" + QString::number(card.width()) + ':' +
                        QString::number(std::bit_cast<quint64>(ratio), 16);
    QPixmap shortCard;
    if (!QPixmapCache::find(key, &shortCard)) {
        shortCard = QPixmap(QSize(card.width(), kTop + 1 + kBottom) * ratio);
        shortCard.setDevicePixelRatio(ratio);
        shortCard.fill(Qt::transparent);
        QPainter drawing(&shortCard);
        drawing.setRenderHint(QPainter::Antialiasing);
        paintRestingOutline(drawing, QRect(0, 0, card.width(), kTop + 1 + kBottom));
        drawing.end();
        QPixmapCache::insert(key, shortCard);
    }
    const qreal width = card.width();
    painter.drawPixmap(QRectF(card.left(), card.top(), width, kTop), shortCard,
                       QRectF(0, 0, width * ratio, kTop * ratio));
    painter.fillRect(QRect(card.left() + 1, card.top() + kTop, card.width() - 2, between), theme::cream());
    painter.drawPixmap(QRectF(card.left(), card.top() + kTop + between, width, kBottom), shortCard,
                       QRectF(0, (kTop + 1) * ratio, width * ratio, kBottom * ratio));
}

}  // namespace parlendo
