#include <gtest/gtest.h>

#include <QImage>

#include "ImageDifference.h"
#include "WidgetApplication.h"
#include "views/RestingCard.h"

namespace parlendo {
namespace {

QImage drawn(const QRect& card, qreal ratio, bool copied) {
    QImage image(QSize(card.right() + 4, card.bottom() + 4) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(250, 240, 235));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (copied) {
        paintRestingCard(painter, card);
    } else {
        paintRestingOutline(painter, card);
    }
    return image;
}

// The copied corners must meet the bands filled between them, at every size from the smallest card
// that has rows between its corners, and again once the small card they are copied from is kept. It
// holds the shadow already blended under the box, which rounds by one at most; a piece a pixel out
// of place differs by eight or more. At a fractional ratio the card is drawn from its pieces.
TEST(RestingCardUiTest, CopiedCardIsTheCardDrawnFromPieces) {
    widgetApplication("offscreen");
    const QRect cards[] = {QRect(0, 0, 300, 20), QRect(0, 0, 300, 29), QRect(0, 0, 300, 30),
                           QRect(2, 3, 301, 90), QRect(0, 0, 120, 240)};
    for (const qreal ratio : {1.0, 2.0, 1.5}) {
        for (int pass = 0; pass < 2; ++pass) {
            for (const QRect& card : cards) {
                EXPECT_LE(largestDifference(drawn(card, ratio, true), drawn(card, ratio, false)), 1)
                    << card.width() << "x" << card.height() << " at " << card.topLeft().x() << ","
                    << card.topLeft().y() << ", ratio " << ratio << ", pass " << pass;
            }
        }
    }
}

}  // namespace
}  // namespace parlendo
