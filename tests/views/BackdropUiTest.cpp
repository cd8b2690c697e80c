#include <gtest/gtest.h>

#include <QImage>
#include <QLinearGradient>

#include "ImageDifference.h"
#include "WidgetApplication.h"
#include "views/Backdrop.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

constexpr QSize kWidget(300, 700);

QImage canvas(qreal ratio) {
    QImage image(kWidget * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);  // shows any pixel left unpainted
    return image;
}

// The background as the window drew it before it was painted in bands: a picture of the whole of
// it, whose exposed part is copied.
QImage copied(const Backdrop::Fill& fill, const QRect& exposed, qreal ratio) {
    QPixmap picture(kWidget * ratio);
    picture.setDevicePixelRatio(ratio);
    QPainter(&picture).fillRect(QRect(QPoint(), kWidget), fill(QRectF(QPoint(), kWidget)));
    QImage image = canvas(ratio);
    QPainter painter(&image);
    painter.drawPixmap(exposed, picture,
                       QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio));
    return image;
}

// Painted in bands of rows (the window's gradient, at whole ratios) or copied (a gradient across, a
// fractional ratio), every exposed part is the picture's, pixel for pixel, and nothing else is
// painted; the same backdrop again, once its bands are known.
TEST(BackdropUiTest, PaintsEachExposedPartAsThePictureOfTheWhole) {
    widgetApplication("offscreen");
    const Backdrop::Fill down = [](const QRectF& rect) { return QBrush(theme::backgroundGradient(rect)); };
    const Backdrop::Fill across = [](const QRectF& rect) {
        QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
        gradient.setColorAt(0, Qt::white);
        gradient.setColorAt(1, QColor(255, 200, 190));
        return QBrush(gradient);
    };
    const QRect parts[] = {QRect(QPoint(), kWidget), QRect(24, 151, 252, 401), QRect(0, 699, 300, 1),
                           QRect(5, 333, 1, 37)};
    for (const auto& [fill, name] : {std::pair{down, "down"}, std::pair{across, "across"}}) {
        for (const qreal ratio : {1.0, 2.0, 1.5}) {
            Backdrop backdrop(fill);
            for (int pass = 0; pass < 2; ++pass) {
                for (const QRect& part : parts) {
                    QImage painted = canvas(ratio);
                    {
                        QPainter painter(&painted);
                        backdrop.paint(painter, part, kWidget, ratio);
                    }
                    EXPECT_EQ(largestDifference(painted, copied(fill, part, ratio)), 0)
                        << name << " at ratio " << ratio << ", pass " << pass << ", part at " << part.y()
                        << " of height " << part.height();
                }
            }
        }
    }
}

}  // namespace
}  // namespace parlendo
