#include <gtest/gtest.h>

#include <QImage>

#include "WidgetApplication.h"
#include "views/RecordButton.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

// The button as drawn now, over white.
QImage drawn(RecordButton& button) {
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    button.render(&image);
    return image;
}

// The kept drawing is made again whenever what it shows changes.
TEST(RecordButtonUiTest, DrawsItsStateAndSizeAfterEachChange) {
    widgetApplication("offscreen");
    RecordButton button;
    const QPoint inside(42, 42 + 20);  // in the circle, below the symbol
    const QPoint rim(42, 42 + 28);     // just past the circle at its resting size
    const QImage idle = drawn(button);
    EXPECT_EQ(QColor(idle.pixel(inside)), theme::pink());

    button.setRecording(true);
    const QImage recording = drawn(button);
    EXPECT_EQ(QColor(recording.pixel(inside)), theme::raspberry());
    EXPECT_NE(QColor(recording.pixel(rim)), theme::raspberry());
    button.setScale(1.05);  // where the spring ends: the circle covers the rim
    EXPECT_EQ(QColor(drawn(button).pixel(rim)), theme::raspberry());

    button.setRecording(false);
    button.setScale(1.0);
    EXPECT_EQ(drawn(button), idle);
}

}  // namespace
}  // namespace parlendo
