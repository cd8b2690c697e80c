#include <gtest/gtest.h>

#include <QImage>

#include "WidgetApplication.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "views/ConfettiView.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;

// Opaque pixels of the view drawn at the clock's present time, in the given part of it.
int paintedPixels(ConfettiView& view, const QRect& part) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image);
    int painted = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x) painted += qAlpha(image.pixel(x, y)) > 0;
    }
    return painted;
}

TEST(ConfettiViewUiTest, BurstsAsItComesOnScreenFallsOutOfSightAndIsClearedAfterThreeSeconds) {
    widgetApplication("offscreen");
    ManualMainExecutor main;
    FakeClock clock;
    ConfettiView view(main, clock, std::mt19937_64(11));
    view.resize(300, 200);
    EXPECT_TRUE(view.model().pieces().get().empty());
    view.show();
    ASSERT_EQ(view.model().pieces().get().size(), 50u);
    EXPECT_TRUE(view.isAnimating());
    // All at the centre of the area at first.
    EXPECT_GT(paintedPixels(view, QRect(140, 90, 20, 20)), 200);
    EXPECT_EQ(paintedPixels(view, QRect(0, 0, 300, 60)), 0);

    // Two seconds on, every piece lies below the bottom edge.
    clock.advance(2.0);
    EXPECT_EQ(paintedPixels(view, view.rect()), 0);
    for (const ConfettiPiece& piece : view.model().pieces().get()) EXPECT_EQ(piece.y, 300);

    view.hide();
    EXPECT_FALSE(view.isAnimating());
    main.advanceBy(2999ms);
    EXPECT_EQ(view.model().pieces().get().size(), 50u);
    main.advanceBy(1ms);
    EXPECT_TRUE(view.model().pieces().get().empty());

    // Each appearance bursts again.
    view.show();
    EXPECT_EQ(view.model().pieces().get().size(), 50u);
    EXPECT_TRUE(view.isAnimating());
    view.hide();
    main.advanceBy(3000ms);
}

}  // namespace
}  // namespace parlendo
