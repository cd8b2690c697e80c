/*
 * Draws the same box twice on equal backgrounds, once through fillRoundedBox and once as a path
 * filled with antialiasing, and compares the two images at ratios 1 and 2.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainterPath>

#include "ImageDifference.h"
#include "WidgetApplication.h"
#include "views/RoundedBox.h"

namespace parlendo {
namespace {

// The box drawn over a background, by the pieces or as an antialiased path.
QImage drawn(const QRect& box, int radius, const QColor& color, qreal ratio, bool byPieces) {
    QImage image(QSize(80, 60) * ratio, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in logical units: at ratio 2 the same box coordinates
    // land on an image of 160 by 120 pixels.
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(250, 240, 235));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (byPieces) {
        fillRoundedBox(painter, box, radius, color);
    } else {
        QPainterPath path;
        // Qt cuts the radii to half the sides, so the 20 by 10 box asked for 12 gets 10 across and
        // 5 down.
        path.addRoundedRect(QRectF(box), radius, radius);
        painter.fillPath(path, color);
    }
    return image;
}

TEST(RoundedBoxUiTest, LooksAsTheAntialiasedPathDoes) {
    widgetApplication("offscreen");
    struct Case {
        QRect box;
        int radius;
        QColor color;
    };
    // The translucent colours would show pieces that overlap, as a pixel filled twice comes out
    // darker.
    const Case cases[] = {
        {QRect(1, 2, 70, 50), 12, QColor(255, 252, 250)},
        {QRect(1, 3, 70, 50), 12, QColor(0, 0, 0, 8)},  // a faint shadow
        {QRect(5, 5, 20, 10), 12, QColor(200, 20, 90)},  // too small for the radius
        {QRect(0, 0, 80, 60), 0, QColor(20, 20, 20, 128)},
    };
    for (const qreal ratio : {1.0, 2.0}) {
        for (const Case& c : cases) {
            EXPECT_LE(largestDifference(drawn(c.box, c.radius, c.color, ratio, true),
                                        drawn(c.box, c.radius, c.color, ratio, false)),
                      1)
                << "box " << c.box.width() << "x" << c.box.height() << ", ratio " << ratio;
        }
    }
}

}  // namespace
}  // namespace parlendo
