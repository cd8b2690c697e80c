#include <gtest/gtest.h>

#include <QStringList>

#include "WidgetApplication.h"
#include "views/LineLimitedLabel.h"

namespace parlendo {
namespace {

// The last line shown of a text that goes on ends in one ellipsis: the full stops or the ellipsis
// the line itself ends with do not run into it as extra dots.
TEST(LineLimitedLabelUiTest, TheEllipsisOfACutTextFollowsTheLastWordNotItsFullStops) {
    widgetApplication("offscreen");
    const QString more = "\nAnd then more.";
    const struct {
        QString text;
        QStringList shown;
    } cases[] = {
        {"One.\nTwo.\nThe report." + more, {"One.", "Two.", "The report\u2026"}},
        {"One.\nTwo.\nWait..." + more, {"One.", "Two.", "Wait\u2026"}},
        {"One.\nTwo.\nWait\u2026 " + more, {"One.", "Two.", "Wait\u2026"}},
        {"One.\nTwo.\nNo stop" + more, {"One.", "Two.", "No stop\u2026"}},
        {"One.\nTwo.\nA question?" + more, {"One.", "Two.", "A question?\u2026"}},
        {"One.\nTwo.\nThe end.", {"One.", "Two.", "The end."}},
    };
    LineLimitedLabel label;
    label.setLineLimit(3);
    label.resize(400, 100);
    for (const auto& c : cases) {
        label.setText(c.text);
        EXPECT_EQ(label.shownLines().join(" | ").toStdString(), c.shown.join(" | ").toStdString());
    }
}

// A long text is laid out only as far as its shown lines reach, by how many characters the texts
// before took a line: whatever the label laid out before, its lines are those of the whole text, the
// last one cut short when more follow.
TEST(LineLimitedLabelUiTest, ShowsTheSameLinesWhateverItLaidOutBefore) {
    widgetApplication("offscreen");
    QString prose;
    while (prose.size() < 3000)
        prose += "Send the numbers to the client before Friday, and we will review the plan. ";
    const QString texts[] = {
        prose,
        QString(3000, u'i'),
        QString("W ").repeated(1500),
        "Token " + QString(90, u'x') + " ends here. " + prose,
        QString("日本語の文章。").repeated(300),
        "<b>bold</b> &amp; <a href=\"x\">link</a> " + prose,
        "short",
        prose.left(230),
    };
    LineLimitedLabel label;
    label.setLineLimit(3);
    for (const int width : {400, 150, 400}) {
        label.resize(width, 100);
        for (const QString& text : texts) {
            label.setText(text);
            LineLimitedLabel whole;
            whole.resize(width, 100);
            whole.setText(text);
            const QStringList all = whole.shownLines();
            const QStringList shown = label.shownLines();
            const std::string what = std::to_string(width) + " " + text.left(20).toStdString();
            if (all.size() <= 3) {
                EXPECT_EQ(shown, all) << what;
                continue;
            }
            ASSERT_EQ(shown.size(), 3) << what;
            EXPECT_EQ(shown.mid(0, 2), all.mid(0, 2)) << what;
            ASSERT_TRUE(shown[2].endsWith(QChar(0x2026))) << what;
            EXPECT_TRUE(all[2].startsWith(shown[2].chopped(1))) << what;
        }
    }
}

}  // namespace
}  // namespace parlendo
