/*
 * Checks the heights SpacedTextLabel reports for a width, first against a plain QLabel set up the
 * same way after each change, then for the effect of line breaks and line spacing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "WidgetApplication.h"
#include "views/SpacedTextLabel.h"

namespace parlendo {
namespace {

// The height a label newly made with the same text, font and margins gives: what the remembered
// heights must match after every change.
int freshHeight(const SpacedTextLabel& label, int width) {
    // A label made anew has no earlier height to reuse. It takes the text the spaced label really
    // holds, read as rich text, so spacing carried in the markup counts here too.
    QLabel fresh;
    fresh.setWordWrap(true);
    fresh.setTextFormat(Qt::RichText);
    fresh.setFont(label.font());
    fresh.setContentsMargins(label.contentsMargins());
    fresh.setText(label.text());
    return fresh.heightForWidth(width);
}

TEST(SpacedTextLabelUiTest, RememberedHeightsFollowTheTextFontAndMargins) {
    widgetApplication("offscreen");
    SpacedTextLabel label(6);
    label.setSpacedText("a few words");
    // The changes build on one another, as they all act on the same label. The first does nothing,
    // which checks the starting state as step 0.
    const std::function<void()> changes[] = {
        [] {},
        [&] { label.setSpacedText("a few words that go on well past one line at the narrow width, and on"); },
        [&] { label.setFont(QFont(label.font().family(), 24)); },
        [&] { label.setContentsMargins(16, 16, 16, 16); },
        [&] { label.setSpacedText(""); },
    };
    int step = 0;
    for (const auto& change : changes) {
        change();
        // Asking for 120 again after 400 catches a height remembered for the wrong width.
        for (int width : {120, 400, 120}) {
            EXPECT_EQ(label.heightForWidth(width), freshHeight(label, width)) << "step " << step << ", width " << width;
        }
        ++step;
    }
}

TEST(SpacedTextLabelUiTest, KeepsLineBreaksAndAddsTheSpacingBetweenLines) {
    widgetApplication("offscreen");
    SpacedTextLabel tight(0);
    SpacedTextLabel spaced(10);
    tight.setSpacedText("one line");
    const int oneLine = tight.heightForWidth(400);
    tight.setSpacedText("one\nline");
    spaced.setSpacedText("one\nline");
    EXPECT_GT(tight.heightForWidth(400), oneLine);
    // Two lines have one gap between them, so a spacing of 10 must add at least 10 to the height.
    EXPECT_GE(spaced.heightForWidth(400), tight.heightForWidth(400) + 10);
}

}  // namespace
}  // namespace parlendo
