#include "MainContentFixture.h"

namespace parlendo {
namespace {

TEST_F(MainContentUiTest, ATapUnrollsTheCardAndCollapsesTheOtherBothAnimated) {
    createReadyState();
    showHistory(3);
    ASSERT_GE(cards_.size(), 2);
    ClipCard* first = cards_[0];
    ClipCard* second = cards_[1];
    const int collapsed = first->height();

    tap(first);
    EXPECT_TRUE(first->isExpanded());
    EXPECT_TRUE(first->isAnimating());
    EXPECT_EQ(first->height(), collapsed);  // nothing has moved yet
    driver_.advanceBy(125);
    const int halfway = first->height();
    EXPECT_GT(halfway, collapsed);
    driver_.advanceBy(200);
    EXPECT_FALSE(first->isAnimating());
    const int expanded = first->height();
    EXPECT_GT(expanded, halfway);
    // Eased out: more than half the way is done at half the time.
    EXPECT_GT(halfway - collapsed, (expanded - collapsed) / 2);

    tap(second);
    EXPECT_FALSE(first->isExpanded());
    EXPECT_TRUE(second->isExpanded());
    EXPECT_TRUE(first->isAnimating());
    EXPECT_TRUE(second->isAnimating());
    driver_.advanceBy(300);
    EXPECT_EQ(first->height(), collapsed);
    EXPECT_EQ(second->height(), expanded);
}

TEST_F(MainContentUiTest, TheQuickCopyButtonCopiesTheFormattedTextAndIsThereOnlyCollapsed) {
    createReadyState();
    showHistory(1);
    ClipCard* card = cards_[0];
    QToolButton* quickCopy = nullptr;
    for (QToolButton* button : card->findChildren<QToolButton*>()) {
        if (button->property("symbol").toString() == "doc.on.doc") quickCopy = button;
    }
    ASSERT_NE(quickCopy, nullptr);
    EXPECT_TRUE(quickCopy->isVisible());
    quickCopy->click();
    EXPECT_EQ(clipboard->text(), card->entry().formattedText);
    tap(card);
    EXPECT_FALSE(quickCopy->isVisible());
}

TEST_F(MainContentUiTest, AChangeMadeOutsideATapTakesEffectAtOnce) {
    createReadyState();
    showHistory(2);
    ClipCard* first = cards_[0];
    const int collapsed = first->height();
    state->expandedClipId = first->entry().id;
    settle();
    EXPECT_FALSE(first->isAnimating());
    const int expanded = first->height();
    EXPECT_GT(expanded, collapsed);
    // A deletion clears the expanded clip without a transaction of its own.
    state->expandedClipId = std::nullopt;
    settle();
    EXPECT_FALSE(first->isAnimating());
    EXPECT_EQ(first->height(), collapsed);
}

TEST_F(MainContentUiTest, TheSearchBarSlidesInAndOutAndClosingClearsTheQuery) {
    createReadyState();
    showHistory(2);
    ClipTimelineSection* clips = content_->clips();
    QWidget* bar = clips->searchBar();
    clips->searchToggle()->click();
    EXPECT_TRUE(clips->isSearchShown());
    expectOpening(bar);
    clips->searchField()->setText("zebra");

    clips->searchToggle()->click();
    EXPECT_FALSE(clips->isSearchShown());
    EXPECT_EQ(clips->searchField()->text(), "");
    EXPECT_TRUE(bar->isVisible());  // still leaving
    driver_.advanceBy(300);
    EXPECT_FALSE(bar->isVisible());

    // Reopened before it has gone, it comes back from where it was.
    clips->searchToggle()->click();
    driver_.advanceBy(300);
    clips->searchToggle()->click();
    driver_.advanceBy(100);
    const int leaving = bar->height();
    clips->searchToggle()->click();
    driver_.advanceBy(1);
    EXPECT_GE(bar->height(), leaving - 1);
    driver_.advanceBy(300);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(clips->searchField()->text(), "");
}

TEST_F(MainContentUiTest, TheLiveTextOpensAsItArrivesAndTheHintMakesWayForIt) {
    createReadyState();
    showHistory(0);
    QWidget* live = content_->recordArea()->liveTextArea();
    EXPECT_FALSE(live->isVisible());
    QWidget* clips = content_->clips();
    const int clipsTop = clips->mapTo(content_.get(), QPoint()).y();
    state->streamingText = std::string("so I wanted to");
    main.advanceBy(MacAppStateBridge::kTextFrame);
    settle();
    // Until the first frame nothing moves: the window is not laid out again for a box of no height.
    EXPECT_FALSE(live->isVisible());
    EXPECT_EQ(clips->mapTo(content_.get(), QPoint()).y(), clipsTop);
    const int halfway = expectOpening(live);
    EXPECT_LE(live->height(), 140);
    // More words while it is open change nothing of its coming in.
    state->streamingText = std::string("so I wanted to follow up");
    main.advanceBy(MacAppStateBridge::kTextFrame);
    settle();
    driver_.advanceBy(1);
    EXPECT_GT(live->height(), halfway);

    state->streamingText = std::string();
    main.advanceBy(MacAppStateBridge::kTextFrame);
    settle();
    driver_.advanceBy(300);
    EXPECT_FALSE(live->isVisible());

    // The next dictation's text opens it the same way, not first at its full height for a moment.
    state->streamingText = std::string("and one more thing");
    main.advanceBy(MacAppStateBridge::kTextFrame);
    settle();
    EXPECT_FALSE(live->isVisible());
    EXPECT_EQ(clips->mapTo(content_.get(), QPoint()).y(), clipsTop);
    driver_.advanceBy(300);
    EXPECT_TRUE(live->isVisible());
    EXPECT_GT(live->height(), 0);

    // Open, it grows with its text up to its limit.
    const int oneLine = live->height();
    state->streamingText = std::string("and one more thing ") + std::string(200, 'x');
    main.advanceBy(MacAppStateBridge::kTextFrame);
    settle();
    EXPECT_GT(live->height(), oneLine);
    EXPECT_LE(live->height(), 140);
}

TEST_F(MainContentUiTest, ALongErrorWrapsWithinTheWindow) {
    createReadyState();
    showHistory(0);
    const std::string message =
        "No microphone could be opened. Connect one, or choose one as the input in Volume Control > Input "
        "Devices.";
    state->status = MacAppState::RecordingStatus::error(message);
    settle();
    QLabel* status = nullptr;
    for (QLabel* label : content_->recordArea()->findChildren<QLabel*>())
        if (label->text() == QString::fromStdString(message)) status = label;
    ASSERT_NE(status, nullptr);
    QWidget* area = content_->recordArea();
    EXPECT_EQ(content_->width(), 640);
    EXPECT_LE(status->mapTo(area, QPoint(status->width(), 0)).x(), area->width());
    // Every word is on screen: the label is as tall as its wrapped lines.
    EXPECT_GE(status->height(), status->heightForWidth(status->width()));
    EXPECT_GT(status->height(), 2 * status->fontMetrics().height() - 1);
}

TEST_F(MainContentUiTest, TheStructureMenuShowsTheCurrentStructureAndAChevron) {
    createReadyState();
    showHistory(0);
    StructureMenuButton* menu = content_->recordArea()->structureMenu();
    EXPECT_EQ(menu->text(), "Text");
    EXPECT_EQ(menu->symbol(), "bubble.left");
    const QSize textOnly = menu->sizeHint();
    // Each choice shows its structure's symbol once the menu opens.
    menu->menu()->popup(menu->mapToGlobal(QPoint(0, menu->height())));
    for (QAction* action : menu->menu()->actions())
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    menu->menu()->hide();
    menu->menu()->actions()[1]->trigger();
    settle();
    EXPECT_EQ(menu->text(), "Email");
    EXPECT_EQ(menu->symbol(), "envelope");
    EXPECT_EQ(state->currentStructure.get(), Structure::email);
    EXPECT_GT(menu->sizeHint().width(), textOnly.width());  // "Email" is wider than "Text"
    // Symbol, label and chevron all draw: the right end of the capsule is not empty.
    const QImage image = menu->grab().toImage();
    bool chevronDrawn = false;
    for (int x = image.width() - 20; x < image.width() - 12 && !chevronDrawn; ++x)
        for (int y = 0; y < image.height() && !chevronDrawn; ++y)
            chevronDrawn = qRed(image.pixel(x, y)) < 200;
    EXPECT_TRUE(chevronDrawn);
}

// A collapsed card shows three lines of a long text, the third ending in an ellipsis, however long
// the text; a short text shows whole, and an expanded card shows every line.
TEST_F(MainContentUiTest, ACollapsedCardEndsItsThirdLineWithAnEllipsisWhenTheTextGoesOn) {
    createState();
    const std::string longText =
        "A long clip that wraps onto a second line of the card, and a third, and then goes on and on "
        "so that the whole of it is longer than the three lines the collapsed card shows of it, with "
        "yet more words after that, and a whole second part that repeats it: a long clip that wraps "
        "onto a second line of the card, and a third, and then goes on and on.";
    std::string dictation;  // half an hour of speech
    for (int n = 0; n < 100; ++n) dictation += longText + " ";
    showHistory({clip(longText, 0, clock.now()), clip("Short one.", 0, clock.now()),
                 clip(dictation, 0, clock.now())});
    ASSERT_EQ(cards_.size(), 3u);
    LineLimitedLabel* preview = cards_[0]->preview();
    QStringList lines = preview->shownLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].endsWith(QChar(0x2026))) << lines[2].toStdString();
    EXPECT_FALSE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(preview->height(), 3 * preview->fontMetrics().lineSpacing());
    EXPECT_EQ(cards_[1]->preview()->shownLines(), QStringList{"Short one."});
    EXPECT_EQ(cards_[2]->preview()->shownLines(), lines);

    tap(cards_[0]);
    driver_.advanceBy(300);
    settle();
    lines = preview->shownLines();
    EXPECT_GT(lines.size(), 3);
    EXPECT_FALSE(lines.join("").contains(QChar(0x2026)));
    EXPECT_GT(preview->height(), 3 * preview->fontMetrics().lineSpacing());
}

// The time since a clip moves on when its text would change: every second while a card on screen
// counts seconds, at the next hour when the newest on screen counts hours, never while hidden.
TEST_F(MainContentUiTest, TheTimeSinceAClipMovesOnWhenItsTextWouldChangeWhileOnScreen) {
    createState();
    std::vector<TranscriptionEntry> history{clip("Fresh.", 5.5, clock.now())};
    for (int n = 0; n < 30; ++n) history.push_back(clip("Older " + std::to_string(n), 7230, clock.now()));
    showHistory(history);
    ClipTimelineSection* clips = content_->clips();
    const QTimer& timer = clips->elapsedTimer();
    EXPECT_EQ(cards_[0]->elapsedText(), "5 sec. ago");
    EXPECT_EQ(cards_[1]->elapsedText(), "2 hr. ago");
    ASSERT_TRUE(timer.isActive());
    EXPECT_TRUE(timer.isSingleShot());
    EXPECT_EQ(timer.interval(), 500);

    // What the timer does when it fires.
    clock.advance(0.5);
    clips->refreshElapsed();
    EXPECT_EQ(cards_[0]->elapsedText(), "6 sec. ago");
    EXPECT_EQ(timer.interval(), 1000);

    // The fresh clip scrolled out of sight: only the hours are left to count.
    QScrollBar* bar = content_->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    for (ClipCard* card : builtCards())
        ASSERT_TRUE(card->entry().id != history[0].id || card->visibleRegion().isEmpty());
    ASSERT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), (10800 - 7230.5) * 1000);

    content_->hide();
    EXPECT_FALSE(timer.isActive());
}

// A new clip costs one card: those of the clips already shown stay as they are, below it.

}  // namespace
}  // namespace parlendo
