#include <QScreen>

#include "ImageDifference.h"
#include "MainContentFixture.h"

namespace parlendo {
namespace {

// Collapsed at rest, a card draws its preview and details itself over its content widgets, hidden:
// the picture is the one those widgets draw where the row lays them out (a line, a preview cut short,
// lines of their own, no text at all), also at the window's least width. The card reads out what it
// draws, and draws and reads out the time since its clip as it moves on.
TEST_F(MainContentUiTest, ACollapsedCardDrawsWhatItsWidgetsWould) {
    createState();
    const std::string cut =
        "A dictation long enough to wrap onto a second line of the card, and a third, and then more, so that "
        "the preview ends its last line with an ellipsis. Sentences go on and on about the plan.";
    showHistory({clip("Short one.", 30, clock.now()), clip(cut, 600, clock.now()),
                 clip("Hello team,\nHere is the update.", 4000, clock.now()), clip("", 90000, clock.now())});
    // As painted into the window: drawing the card on its own would lay its hidden content out.
    const auto painted = [&](ClipCard* card) {
        settle();
        const QRect area(card->mapTo(content_.get(), QPoint()), card->size());
        EXPECT_TRUE(content_->rect().contains(area));
        return QGuiApplication::primaryScreen()
            ->grabWindow(content_->winId(), area.x(), area.y(), area.width(), area.height())
            .toImage();
    };
    for (const int width : {640, 500}) {
        content_->resize(width, 1000);
        settle();
        ASSERT_EQ(builtCards().size(), 4u);
        for (ClipCard* card : builtCards()) {
            auto* content = card->findChild<QWidget*>("content");
            ASSERT_NE(content, nullptr);
            ASSERT_TRUE(content->isHidden());
            EXPECT_EQ(card->accessibleName(), card->preview()->text());
            EXPECT_TRUE(card->accessibleDescription().startsWith("Text, "))
                << card->accessibleDescription().toStdString();
            const QImage drawn = painted(card);
            content->show();
            const QImage byWidgets = painted(card);
            content->hide();
            EXPECT_EQ(largestDifference(drawn, byWidgets), 0)
                << card->preview()->text().toStdString() << " at " << width;
        }
    }

    ClipCard* card = builtCards()[0];
    const QImage before = painted(card);
    clock.advance(60);
    content_->clips()->refreshElapsed();
    EXPECT_GT(largestDifference(before, painted(card)), 0);
    EXPECT_EQ(card->accessibleDescription(), "Text, 1 min. ago, 2w");
}

}  // namespace
}  // namespace parlendo
