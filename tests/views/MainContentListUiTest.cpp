#include <map>

#include "MainContentFixture.h"

// The list of clips as the history changes and grows.
namespace parlendo {
namespace {

// How often each card was drawn.
struct CardPaints : QObject {
    std::map<const QObject*, int> counts;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && dynamic_cast<ClipCard*>(watched) != nullptr) ++counts[watched];
        return false;
    }
};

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
