/*
 * Drives labels on the offscreen platform and reads back what they report. The layout tests
 * compare heights, against a newly made label that has nothing remembered and between two labels
 * that differ in spacing. The selection tests send mouse and key events straight to one shown
 * label, then read its selection and the clipboard, which the whole process shares and which is
 * therefore emptied before each of them.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>

#include <functional>

#include "WidgetApplication.h"
#include "WidgetDriving.h"
#include "views/PlainTextLabel.h"

namespace parlendo {
namespace {

// The height a label newly made with the same text, font, margins and spacing gives: what the
// remembered heights must match after every change.
int freshHeight(const PlainTextLabel& label, int spacing, int width) {
    PlainTextLabel fresh(label.text());
    fresh.setFont(label.font());
    fresh.setContentsMargins(label.contentsMargins());
    // The spacing comes from the caller, who must keep it equal to the last value set on the label
    // under test.
    fresh.setLineSpacing(spacing);
    return fresh.heightForWidth(width);
}

TEST(PlainTextLabelUiTest, RememberedHeightsFollowTheTextFontMarginsAndSpacing) {
    widgetApplication("offscreen");
    PlainTextLabel label("a few words");
    int spacing = 6;
    label.setLineSpacing(spacing);
    // The changes pile up: each runs on what the earlier ones left, so the empty text is measured
    // with the 24 point font, the margins of 16 and a spacing of 12.
    const std::function<void()> changes[] = {
        [] {},
        [&] { label.setText("a few words that go on well past one line at the narrow width, and on"); },
        [&] { label.setFont(QFont(label.font().family(), 24)); },
        [&] { label.setContentsMargins(16, 16, 16, 16); },
        [&] { label.setLineSpacing(spacing = 12); },
        [&] { label.setText(""); },
    };
    int step = 0;
    for (const auto& change : changes) {
        change();
        // Each round ends at 120 and the next begins there, so a height kept across the change
        // would show at once; going to 400 and back shows one kept for the wrong width.
        for (int width : {120, 400, 120}) {
            EXPECT_EQ(label.heightForWidth(width), freshHeight(label, spacing, width))
                << "step " << step << ", width " << width;
        }
        ++step;
    }
}

TEST(PlainTextLabelUiTest, KeepsEveryKindOfLineBreakAndAddsTheSpacingBetweenLines) {
    widgetApplication("offscreen");
    PlainTextLabel tight("one line");
    PlainTextLabel spaced;
    spaced.setLineSpacing(10);
    const int oneLine = tight.heightForWidth(400);
    for (const char* text : {"one\nline", "one\r\nline", "one\rline"}) {
        tight.setText(text);
        spaced.setText(text);
        EXPECT_GT(tight.heightForWidth(400), oneLine) << text;
        // Two lines have one gap, so the difference is exactly 10; taking a carriage return and
        // line feed for two breaks would make it 20.
        EXPECT_EQ(spaced.heightForWidth(400), tight.heightForWidth(400) + 10) << text;
    }
}

class SelectionUiTest : public ::testing::Test {
  protected:
    SelectionUiTest() {
        label_.setSelectable(true);
        label_.setLineSpacing(6);
        label_.setContentsMargins(16, 16, 16, 16);
        label_.setText(kText);
        // The height is asked for after the spacing, margins and text are set, so that the wrapped
        // lines fit in the shown label.
        label_.resize(220, label_.heightForWidth(220));
        label_.show();
        settle();
        QGuiApplication::clipboard()->clear();
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        // Qt names no button as the cause of a move; the held buttons are what tell a drag.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, label_.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&label_, &event);
    }
    void drag(QPoint from, QPoint to) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    void press(QKeySequence::StandardKey key) {
        const QKeyCombination combination = QKeySequence(key)[0];
        QKeyEvent event(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QApplication::sendEvent(&label_, &event);
    }
    QString clipboard() const { return QGuiApplication::clipboard()->text(); }

    // Markup, a word far wider than the label, and a line break.
    const QString kText =
        "Hello <b>there</b> 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\nsecond line";
    // Members are built in declaration order: the application must stand before the label, as Qt
    // allows no widget without one.
    QApplication& app_ = widgetApplication("offscreen");
    PlainTextLabel label_;
};

TEST_F(SelectionUiTest, DraggingOverTheWholeTextCopiesItAsWritten) {
    // From before the first character to past the last, across the broken word.
    drag(QPoint(1, 1), QPoint(label_.width() - 1, label_.height() - 1));
    EXPECT_EQ(label_.selection(), kText);
    press(QKeySequence::Copy);
    EXPECT_EQ(clipboard(), kText);
}

TEST_F(SelectionUiTest, SelectAllAndDoubleClickChooseTheTextAndAWord) {
    press(QKeySequence::SelectAll);
    EXPECT_EQ(label_.selection(), kText);
    // A double click on the first line's first letter takes its first word.
    const QPoint start(19, 20);
    // Qt delivers the second press of a double click as its own event type, after an ordinary
    // press and release.
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, start, Qt::NoButton);
    mouse(QEvent::MouseButtonDblClick, start, Qt::LeftButton);
    EXPECT_EQ(label_.selection(), "Hello");
}

TEST_F(SelectionUiTest, ANewTextOrAnUnselectableLabelHasNoSelection) {
    press(QKeySequence::SelectAll);
    label_.setText("streamed on");
    EXPECT_EQ(label_.selection(), "");
    label_.setSelectable(false);
    drag(QPoint(1, 1), QPoint(label_.width() - 1, label_.height() - 1));
    press(QKeySequence::Copy);
    EXPECT_EQ(label_.selection(), "");
    EXPECT_EQ(clipboard(), "");
}

}  // namespace
}  // namespace parlendo
