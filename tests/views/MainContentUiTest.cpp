#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <map>

#include "ManualAnimationDriver.h"
#include "WidgetApplication.h"
#include "app/MacAppStateFixture.h"
#include "views/ClipCard.h"
#include "views/ClipFullText.h"
#include "views/ClipTimelineSection.h"
#include "views/LineLimitedLabel.h"
#include "views/MacAppStateBridge.h"
#include "views/MainContentView.h"
#include "views/RecordHeroSection.h"
#include "views/StructureMenuButton.h"

namespace parlendo {
namespace {

void settle() {
    for (int pass = 0; pass < 10; ++pass) QCoreApplication::processEvents();
}

// How often each card was drawn.
struct CardPaints : QObject {
    std::map<const QObject*, int> counts;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && dynamic_cast<ClipCard*>(watched) != nullptr) ++counts[watched];
        return false;
    }
};

class MainContentUiTest : public MacAppStateTest {
  protected:
    MainContentUiTest() {
        widgetApplication("offscreen");
        driver_.install();
    }
    ~MainContentUiTest() override { driver_.uninstall(); }

    static TranscriptionEntry clip(const std::string& text, double secondsAgo, const Date& now) {
        TranscriptionEntry entry;
        entry.id = Uuid::random();
        entry.formattedText = text;
        entry.rawText = text;
        entry.formatId = "text";
        entry.timestamp = Date{now.secondsSinceReference - secondsAgo};
        return entry;
    }

    void showHistory(int clips) {
        std::vector<TranscriptionEntry> history;
        for (int n = 0; n < clips; ++n) {
            history.push_back(
                clip("Clip " + std::to_string(n) +
                         " with a text long enough to wrap onto a second line "
                         "of the card, and a third, and then some more so that the whole text is "
                         "longer than the three lines the collapsed card shows of it.",
                     0, clock.now()));
        }
        showHistory(history);
    }
    void showHistory(const std::vector<TranscriptionEntry>& history) {
        state->history = history;
        content_ = std::make_unique<MainContentView>(*state, clock);
        content_->resize(640, 700);
        content_->show();
        settle();
        cards_ = builtCards();
    }
    // The cards that exist, top to bottom.
    std::vector<ClipCard*> builtCards() const { return content_->clips()->list()->cards(); }

    static void tap(ClipCard* card) {
        const QPointF inside(20, 10);
        QMouseEvent release(QEvent::MouseButtonRelease, inside, card->mapToGlobal(inside), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(card, &release);
        settle();
    }

    // A widget that has just been asked in is there at no height, half open or more (eased out)
    // halfway through, and whole at the end; returns its height halfway.
    // Nothing of it shows before the animation's first frame.
    int expectOpening(QWidget* widget) {
        EXPECT_TRUE(!widget->isVisible() || widget->height() == 0);
        driver_.advanceBy(125);
        EXPECT_TRUE(widget->isVisible());
        const int halfway = widget->height();
        driver_.advanceBy(200);
        EXPECT_GT(halfway, 0);
        EXPECT_GE(halfway, widget->height() / 2);
        EXPECT_GT(widget->height(), halfway);
        return halfway;
    }

    // The buttons of the whole list with this accessible name.
    std::vector<QPushButton*> buttonsNamed(const QString& name) const {
        std::vector<QPushButton*> found;
        for (QPushButton* button : content_->findChildren<QPushButton*>())
            if (button->accessibleName() == name) found.push_back(button);
        return found;
    }
    void scrollTo(bool bottom) {
        QScrollBar* bar = content_->scrollArea()->verticalScrollBar();
        bar->setValue(bottom ? bar->maximum() : 0);
        settle();
    }

    ManualAnimationDriver driver_;
    std::unique_ptr<MainContentView> content_;
    std::vector<ClipCard*> cards_;
};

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
TEST_F(MainContentUiTest, ANewClipAddsOneCardAndKeepsTheOthers) {
    createState();
    showHistory(30);
    ASSERT_LT(cards_.size(), 30u);
    std::vector<TranscriptionEntry> history = state->history.get();
    history.insert(history.begin(), clip("New.", 0, clock.now()));
    state->history = history;
    settle();

    const std::vector<ClipCard*> after = builtCards();
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.front()->entry().formattedText, "New.");
    // Each clip that still has a card near the view keeps the card it had.
    for (std::size_t n = 1; n < after.size(); ++n) {
        ASSERT_LT(n - 1, cards_.size());
        EXPECT_EQ(after[n], cards_[n - 1]) << n;
    }
    EXPECT_LT(after.front()->y(), after[1]->y());
}

// A finished dictation adds its clip's card in front without listing the history again: the cards
// of the others stay, the list equals the history, past the limit the oldest clip leaves it, and a
// query shown filters the new clip too.
TEST_F(MainContentUiTest, AFinishedDictationAddsItsClipWithoutListingTheHistoryAgain) {
    createState();
    const auto save = [&](const std::string& text) {
        const TranscriptionEntry entry = clip(text, 0, clock.now());
        storage.addHistoryEntry(entry);
        return entry;
    };
    for (int n = 0; n < 30; ++n) save("Clip " + std::to_string(n) + ", an older plan.");
    state->reloadHistory();
    showHistory(state->history.get());
    const ClipListView& list = *content_->clips()->list();
    const int wholeLists = list.layout().wholeLists();
    const auto complete = [&](const std::string& text) {
        pipeline->delegate().pipelineDidComplete(text, save(text));
        // The delivery, and then the history, finish on the main executor.
        main.advanceBy(std::chrono::seconds(2));
        settle();
        EXPECT_TRUE(state->history.get() == storage.loadHistory()) << text;
    };
    const auto listedClips = [&] {
        std::vector<TranscriptionEntry> clips;
        for (std::size_t row = 0; row < list.layout().count(); ++row)
            clips.push_back(list.layout().clip(row));
        return clips;
    };
    const auto listed = [&] {
        std::vector<std::string> texts;
        for (const TranscriptionEntry& entry : listedClips()) texts.push_back(entry.formattedText);
        return texts;
    };

    complete("A new plan.");
    EXPECT_EQ(list.layout().wholeLists(), wholeLists);
    EXPECT_TRUE(listedClips() == state->history.get());
    const std::vector<ClipCard*> after = builtCards();
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.front()->entry().formattedText, "A new plan.");
    for (std::size_t n = 1; n < after.size(); ++n) EXPECT_EQ(after[n], cards_[n - 1]) << n;

    content_->clips()->searchToggle()->click();
    content_->clips()->searchField()->setText("new");
    settle();
    EXPECT_EQ(listed(), std::vector<std::string>{"A new plan."});
    const int queried = list.layout().wholeLists();
    complete("Something else.");
    complete("Another new one.");
    EXPECT_EQ(listed(), (std::vector<std::string>{"Another new one.", "A new plan."}));
    EXPECT_EQ(list.layout().wholeLists(), queried);

    // At the limit the oldest clip goes with the one added.
    content_->clips()->searchField()->clear();
    while (storage.loadHistory().size() < SharedStorage::kHistoryLimit) save("Filler.");
    state->reloadHistory();
    settle();
    const int full = list.layout().wholeLists();
    complete("The newest.");
    EXPECT_EQ(list.layout().wholeLists(), full);
    EXPECT_TRUE(listedClips() == state->history.get());
}

// The column keeps its width whether or not the history needs the scroll bar.
TEST_F(MainContentUiTest, TheColumnStaysPutWhenTheHistoryOutgrowsTheWindow) {
    createState();
    showHistory(0);
    const int empty = content_->scrollArea()->viewport()->width();
    EXPECT_EQ(content_->scrollArea()->verticalScrollBar()->maximum(), 0);
    showHistory(20);
    EXPECT_GT(content_->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(content_->scrollArea()->viewport()->width(), empty);
}

// A long history has cards only in and near the view; scrolling page by page reaches the last
// clip, and every height measured on the way is kept for the way back.
TEST_F(MainContentUiTest, OnlyTheCardsNearTheViewExistAndTheirHeightsAreKept) {
    createState();
    std::vector<TranscriptionEntry> history;
    for (int n = 0; n < 1000; ++n)
        history.push_back(clip(n % 4 == 0 ? "Clip " + std::to_string(n) +
                                                " with a text long enough to wrap onto a "
                                                "second line of the card, and a third, and then some more."
                                          : "Clip " + std::to_string(n),
                               60, clock.now()));
    showHistory(history);
    const ClipListView& list = *content_->clips()->list();
    EXPECT_GT(cards_.size(), 3u);
    EXPECT_LT(cards_.size(), 30u);
    QScrollBar* bar = content_->scrollArea()->verticalScrollBar();
    std::size_t most = 0;
    // Each step draws the cards in view once: what holds the list takes its new height first.
    CardPaints paints;
    qApp->installEventFilter(&paints);
    while (bar->value() < bar->maximum()) {
        paints.counts.clear();
        bar->setValue(bar->value() + bar->pageStep());
        settle();
        most = std::max(most, builtCards().size());
        EXPECT_FALSE(paints.counts.empty());
        for (const auto& [card, count] : paints.counts) EXPECT_EQ(count, 1) << bar->value();
    }
    qApp->removeEventFilter(&paints);
    EXPECT_LT(most, 30u);
    EXPECT_EQ(builtCards().back()->entry().id, history.back().id);
    for (std::size_t row = 0; row < history.size(); ++row) ASSERT_TRUE(list.layout().isMeasured(row)) << row;
    // Each card sits where the column says, and the column ends with the last card.
    for (ClipCard* card : builtCards()) {
        const std::size_t row = *list.layout().rowOf(card->entry().id);
        EXPECT_EQ(card->y(), list.layout().top(row));
        EXPECT_EQ(card->height(), card->heightForWidth(card->width()));
    }
    EXPECT_EQ(list.height(), builtCards().back()->geometry().bottom() + 1);
    // All known now: the way back up moves nothing on screen but the view itself.
    const int total = list.height();
    bar->setValue(0);
    settle();
    EXPECT_EQ(list.height(), total);
    EXPECT_EQ(builtCards().front()->entry().id, history.front().id);
}

// A clip is text as typed, never markup: the preview and the whole text show its tags, and a
// click on the preview expands the card.
TEST_F(MainContentUiTest, AClipThatLooksLikeMarkupShowsAsTypedAndExpandsOnAClick) {
    createState();
    const std::string markup = "<b>bold</b><font color=red size=6>big</font> &amp; <a href=\"x\">link</a>";
    showHistory({clip(markup, 0, clock.now())});
    ClipCard* card = cards_[0];
    LineLimitedLabel* preview = card->preview();
    EXPECT_EQ(preview->shownLines().join(""), QString::fromStdString(markup));

    const QPointF inside(5, 5);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, inside, preview->mapToGlobal(inside), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(preview, &event);
    }
    settle();
    driver_.advanceBy(300);
    ASSERT_TRUE(card->isExpanded());
    EXPECT_EQ(preview->shownLines().join(""), QString::fromStdString(markup));
    ASSERT_NE(card->fullText(), nullptr);
    EXPECT_EQ(card->fullText()->toPlainText(), QString::fromStdString(markup));
}

// At the window's least width, a clip holding one 90-character word breaks it: no sideways
// scrolling, and the card with its copy button stays inside the view, collapsed and expanded.
TEST_F(MainContentUiTest, ALongWordBreaksInsteadOfWideningTheWindow) {
    createState();
    const std::string word(90, 'x');
    showHistory({clip("Token " + word + " ends here.", 0, clock.now()), clip("Short.", 0, clock.now())});
    content_->resize(500, 550);
    settle();
    QScrollArea* scroll = content_->scrollArea();
    const int viewWidth = scroll->viewport()->width();
    for (const bool expanded : {false, true}) {
        if (expanded) {
            state->expandedClipId = cards_[0]->entry().id;
            settle();
        }
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << expanded;
        EXPECT_LE(scroll->widget()->width(), viewWidth) << expanded;
        ClipCard* card = builtCards()[0];
        EXPECT_LE(card->mapTo(scroll->viewport(), QPoint(card->width(), 0)).x(), viewWidth) << expanded;
        for (QWidget* child : card->findChildren<QWidget*>()) {
            if (!child->isVisible()) continue;
            EXPECT_LE(child->mapTo(card, QPoint(child->width(), 0)).x(), card->width())
                << expanded << " " << child->metaObject()->className();
        }
        EXPECT_GT(card->preview()->shownLines().size(), 1) << expanded;
    }
    ASSERT_NE(builtCards()[0]->fullText(), nullptr);
    EXPECT_GT(builtCards()[0]->fullText()->height(), 2 * builtCards()[0]->fullText()->fontMetrics().height());
}

// The raw switch of a card stays as chosen while its clip is scrolled away and back.
TEST_F(MainContentUiTest, TheRawChoiceOutlivesTheCardWhileTheClipIsListed) {
    createState();
    showHistory(60);
    const Uuid first = cards_[0]->entry().id;
    state->expandedClipId = first;
    settle();
    QToolButton* rawSwitch = nullptr;
    for (QToolButton* button : cards_[0]->findChildren<QToolButton*>())
        if (button->text() == "Raw") rawSwitch = button;
    ASSERT_NE(rawSwitch, nullptr);
    rawSwitch->click();
    settle();
    QScrollBar* bar = content_->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    for (ClipCard* card : builtCards()) ASSERT_NE(card->entry().id, first);
    bar->setValue(0);
    settle();
    EXPECT_EQ(builtCards()[0]->entry().id, first);
    EXPECT_TRUE(builtCards()[0]->showsRaw());
    EXPECT_TRUE(builtCards()[0]->isExpanded());
}

// A Paste that could not reach the window the user left says the text was only copied, on the
// card of that clip alone: a card moved on to another clip offers Paste again, and the outcome of
// a paste that comes once the card shows another clip stays off it.
TEST_F(MainContentUiTest, APasteThatOnlyCopiedSaysSoOnTheCardOfItsClip) {
    createReadyState();
    showHistory(60);
    ClipCard* card = cards_[0];
    const Uuid first = card->entry().id;
    state->expandedClipId = first;
    settle();
    ASSERT_EQ(buttonsNamed("Paste").size(), 1U);
    QPushButton* paste = buttonsNamed("Paste")[0];
    frontApps->setLastExternalWindowExists(false);
    paste->click();
    settle();
    EXPECT_EQ(clipboard->text(), card->entry().formattedText);
    EXPECT_EQ(paste->accessibleName(), "Copied to clipboard");
    EXPECT_EQ(paste->text(), " Copied to clipboard");

    scrollTo(true);
    const Uuid last = card->entry().id;
    const std::string lastText = card->entry().formattedText;
    ASSERT_NE(last, first);
    state->expandedClipId = last;
    settle();
    EXPECT_TRUE(buttonsNamed("Copied to clipboard").empty());
    EXPECT_EQ(paste->accessibleName(), "Paste");

    // Nobody fetches the text, so the outcome comes when the wait for it ends.
    frontApps->setLastExternalWindowExists(true);
    keys->setOnPaste(nullptr);
    paste->click();
    settle();
    scrollTo(false);
    ASSERT_NE(card->entry().id, last);
    main.advanceBy(PasteQueue::kFetchWaitLimit);
    settle();
    EXPECT_EQ(clipboard->text(), lastText);
    EXPECT_TRUE(buttonsNamed("Copied to clipboard").empty());
}

}  // namespace
}  // namespace parlendo
