#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include "ManualAnimationDriver.h"
#include "WidgetApplication.h"
#include "WidgetDriving.h"
#include "app/MacAppStateFixture.h"
#include "views/ClipCard.h"
#include "views/ClipFullText.h"
#include "views/ClipListView.h"
#include "views/ClipTimelineSection.h"
#include "views/MainContentView.h"
#include "views/RecordButton.h"
#include "views/RecordHeroSection.h"
#include "views/StructureMenuButton.h"

namespace parlendo {
namespace {

// The clip list at the main window's size, driven by the wheel and the keyboard.
class ClipListInputUiTest : public MacAppStateTest {
  protected:
    ClipListInputUiTest() {
        widgetApplication("offscreen");
        driver_.install();
        createState();
    }
    ~ClipListInputUiTest() override { driver_.uninstall(); }

    void showHistory(int clips) {
        std::vector<TranscriptionEntry> history;
        for (int n = 0; n < clips; ++n) {
            TranscriptionEntry entry;
            entry.id = Uuid::random();
            entry.formattedText = "Clip " + std::to_string(n) +
                                  "\n\nA first paragraph long enough to wrap onto a second line of the card."
                                  "\n\nA second paragraph, and a third line after it.";
            entry.rawText = entry.formattedText;
            entry.formatId = "text";
            entry.timestamp = clock.now();
            history.push_back(entry);
        }
        state->history = history;
        content_ = std::make_unique<MainContentView>(*state, clock);
        content_->resize(640, 700);
        content_->show();
        settle();
    }
    std::vector<ClipCard*> cards() const { return content_->clips()->list()->cards(); }
    QScrollBar* listBar() const { return content_->scrollArea()->verticalScrollBar(); }
    // A key as the keyboard sends it: to the widget with the focus, or the window.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QKeyEvent down(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(target, &up);
        settle();
    }
    // Tab until the focus is on widget; false when it goes round without reaching it.
    static bool tabTo(const QWidget* widget) {
        for (int step = 0; step < 40; ++step) {
            if (QApplication::focusWidget() == widget) return true;
            press(Qt::Key_Tab);
        }
        return false;
    }
    // The name of the focused control, as assistive technology reads it.
    static QString focusedName() {
        const QWidget* focused = QApplication::focusWidget();
        if (focused == nullptr) return QString();
        const auto* button = qobject_cast<const QAbstractButton*>(focused);
        return focused->accessibleName().isEmpty() && button != nullptr ? button->text() : focused->accessibleName();
    }
    void activate() {
        content_->activateWindow();
        QApplication::setActiveWindow(content_.get());
        settle();
    }

    ManualAnimationDriver driver_;
    std::unique_ptr<MainContentView> content_;
};

// The wheel over an expanded clip's text is left to the list around it (which the application
// hands it on to); the text stays put in its box.
TEST_F(ClipListInputUiTest, TheWheelOverAnExpandedTextIsLeftToTheList) {
    showHistory(20);
    state->expandedClipId = cards()[0]->entry().id;
    settle();
    ClipFullText* text = cards()[0]->fullText();
    ASSERT_NE(text, nullptr);
    const QPointF inside(10, 10);
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ControlModifier}) {
        const QFont font = text->font();
        QWheelEvent wheel(inside, text->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(text->viewport(), &wheel);
        settle();
        EXPECT_FALSE(wheel.isAccepted()) << modifiers;
        EXPECT_EQ(text->verticalScrollBar()->value(), 0) << modifiers;
        EXPECT_EQ(text->font(), font) << modifiers;  // no zoom either
    }
    // Nor does a selection moved to the end shift it.
    text->moveCursor(QTextCursor::End, QTextCursor::KeepAnchor);
    settle();
    EXPECT_EQ(text->verticalScrollBar()->value(), 0);
}

// Every control the keyboard reaches shows the ring while it holds the focus, and only then.
TEST_F(ClipListInputUiTest, EachFocusableControlShowsARingWhileFocused) {
    showHistory(3);
    state->expandedClipId = cards()[1]->entry().id;
    settle();
    activate();
    ClipCard* expanded = cards()[1];
    RecordHeroSection* record = content_->recordArea();
    std::vector<QWidget*> controls = {record->recordButton(), record->structureMenu(),
                                      content_->clips()->searchToggle(), cards()[0]};
    for (QWidget* button : cards()[0]->findChildren<QToolButton*>()) controls.push_back(button);
    controls.push_back(expanded);
    for (QAbstractButton* button : expanded->findChildren<QAbstractButton*>())
        if (button->isVisible()) controls.push_back(button);
    ASSERT_EQ(controls.size(), 10u);  // four buttons of the expanded card
    for (QWidget* control : controls) {
        content_->setFocus();
        settle();
        const QImage plain = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_TRUE(control->hasFocus()) << control->metaObject()->className();
        EXPECT_NE(control->grab().toImage(), plain) << control->metaObject()->className();
    }
    // The search toggle is named for what it does.
    QToolButton* toggle = content_->clips()->searchToggle();
    EXPECT_EQ(toggle->accessibleName(), "Search Clips");
    toggle->click();
    settle();
    EXPECT_EQ(toggle->accessibleName(), "Close Search");
}

// Tab reaches a card; Enter or Space expands it, Tab then reaches its buttons in order, and the
// next Tab goes on to the next card.
TEST_F(ClipListInputUiTest, TheKeyboardExpandsACardAndReachesItsButtons) {
    showHistory(3);
    activate();
    content_->recordArea()->recordButton()->setFocus(Qt::TabFocusReason);
    ClipCard* first = cards()[0];
    ASSERT_TRUE(tabTo(first));
    for (const int key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
        const bool wasExpanded = first->isExpanded();
        press(key);
        driver_.advanceBy(300);
        EXPECT_NE(first->isExpanded(), wasExpanded) << key;
    }
    ASSERT_TRUE(first->isExpanded());
    std::vector<QString> reached;
    for (int step = 0; step < 4; ++step) {
        press(Qt::Key_Tab);
        reached.push_back(focusedName());
    }
    EXPECT_EQ(reached, (std::vector<QString>{"Raw", "Copy", "Paste", "Delete"}));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), cards()[1]);
    press(Qt::Key_Backtab);
    EXPECT_EQ(focusedName(), "Delete");
}

// Home and End, with Ctrl or without, go to the top and the end of a long list from any control
// of it.
TEST_F(ClipListInputUiTest, HomeAndEndGoToTheTopAndTheEndOfTheList) {
    showHistory(200);
    activate();
    const Uuid lastClip = state->history.get().back().id;
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ControlModifier}) {
        cards()[0]->setFocus(Qt::TabFocusReason);
        press(Qt::Key_End, modifiers);
        EXPECT_EQ(listBar()->value(), listBar()->maximum()) << modifiers;
        ASSERT_GT(listBar()->value(), 0);
        EXPECT_EQ(cards().back()->entry().id, lastClip) << modifiers;
        EXPECT_TRUE(inSight(cards().back())) << modifiers;
        // The card that had the focus went with its clip; the list holds it now.
        EXPECT_EQ(QApplication::focusWidget(), content_->clips()->list()) << modifiers;
        cards().back()->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Home, modifiers);
        EXPECT_EQ(listBar()->value(), 0) << modifiers;
    }
}

}  // namespace
}  // namespace parlendo
