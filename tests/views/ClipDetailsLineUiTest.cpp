#include <gtest/gtest.h>

#include <QImage>

#include <memory>

#include "ImageDifference.h"
#include "WidgetApplication.h"
#include "views/ClipDetailsLine.h"
#include "views/DrawnWords.h"
#include "views/PreparedTexts.h"
#include "views/Symbols.h"
#include "views/Theme.h"

namespace parlendo {
namespace {

// Drawn from pictures of its texts, the line looks as drawn from the texts themselves: they stand on
// whole pixels, so only the rounding of the blending may differ; the second time from the pictures kept.
TEST(ClipDetailsLineUiTest, TextsDrawnFromPicturesLookAsDrawnDirectly) {
    widgetApplication("offscreen");
    const auto texts = std::make_shared<PreparedTexts>();
    const auto drawn = std::make_shared<DrawnWords>();
    ClipDetailsLine direct;
    ClipDetailsLine pictured;
    direct.shareTexts(texts);
    pictured.shareTexts(texts, drawn);
    const QPixmap symbol = symbols::pixmap("envelope", theme::taupe(), 9, 1);
    for (const QString& elapsed : {QString("1 min. ago"), QString("2 h ago"), QString("1 min. ago")}) {
        for (ClipDetailsLine* line : {&direct, &pictured}) {
            line->setDetails(symbol, "Caf\u00e9 \u00ab\u00e9t\u00e9\u00bb", elapsed, "1,204w");
            line->resize(line->sizeHint());
        }
        const QImage expected = direct.grab().toImage();
        const QImage actual = pictured.grab().toImage();
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_LE(largestDifference(actual, expected), 2) << elapsed.toStdString();
    }
}

}  // namespace
}  // namespace parlendo
