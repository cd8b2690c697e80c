#pragma once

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

#include <memory>
#include <string>
#include <vector>

#include "ManualAnimationDriver.h"
#include "WidgetApplication.h"
#include "WidgetDriving.h"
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

// The main window's content over the application state, offscreen, its animations driven by hand.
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

}  // namespace parlendo
