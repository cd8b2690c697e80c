#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QWidget>

#include "WidgetApplication.h"
#include "views/RetryButton.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

// The button is a pink capsule around its title: rounded ends, the title clear of the edges.
TEST(RetryButtonUiTest, IsAPinkCapsuleAroundItsTitle) {
    widgetApplication("offscreen");
    // Over a white background, as the panel's and the window's rows hold it.
    QWidget row;
    row.setAutoFillBackground(true);
    QPalette palette = row.palette();
    palette.setColor(QPalette::Window, Qt::white);
    row.setPalette(palette);
    auto* button = new RetryButton(&row);
    button->ensurePolished();
    button->resize(button->sizeHint());
    row.resize(button->size());
    const QImage image = row.grab().toImage();
    const int w = image.width();
    const int h = image.height();
    const QRgb pink = theme::pink().rgb();

    for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        EXPECT_NE(image.pixel(corner) & 0xFFFFFF, pink & 0xFFFFFF) << corner.x() << "," << corner.y();
    EXPECT_EQ(image.pixel(w / 2, 1) & 0xFFFFFF, pink & 0xFFFFFF);
    EXPECT_EQ(image.pixel(h / 2, h / 2) & 0xFFFFFF, pink & 0xFFFFFF);
    const QFontMetrics metrics(button->font());
    EXPECT_GE(h, metrics.height() + 6);
    EXPECT_GE(w, metrics.horizontalAdvance(button->text()) + 2 * h / 2);
}

}  // namespace
}  // namespace parlendo
