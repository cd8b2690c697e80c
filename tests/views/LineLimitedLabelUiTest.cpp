#include <gtest/gtest.h>

#include <QImage>
#include <QStringList>

#include <memory>

#include "ImageDifference.h"
#include "WidgetApplication.h"
#include "views/DrawnWords.h"
#include "views/LineLimitedLabel.h"
#include "views/ShapedWords.h"
#include "views/Theme.h"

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

QString prose() {
    QString text;
    while (text.size() < 1200)
        text +=
            "Send the numbers to the client before Friday, and we\u2019ll review the plan (see the "
            "\u201cdraft\u201d). ";
    return text;
}

// Labels over words shaped once and shared show the lines of a layout of the whole text, cut short
// at the same word; a text that needs more than words shaped alone is laid out whole.
TEST(LineLimitedLabelUiTest, WordsShapedOnceShowTheLinesOfTheWholeText) {
    widgetApplication("offscreen");
    const QString start = prose().left(200);
    const QString texts[] = {
        prose(),
        "One.\nTwo.\n\nThree, after an empty line.\n" + start,
        "Wait... the well-known e-mail\u2014sent at 10:30\u2026 cost $300 or 50%. Caf\u00e9 "
        "\u00abdone\u00bb.",
        // Quotation marks before an opening bracket: a layout breaks after the space between them.
        QString("She said \u201cyes\u201d (twice) and \u201cno\u201d (once) and \u201cmaybe\u201d [later]. ")
            .repeated(6),
        "A break at the end\n",
        "",
        "Token " + QString(90, u'x') + " ends here. " + start,
        "Two  spaces " + start,
        "\u05e9\u05dc\u05d5\u05dd " + start,
        "Tab\there " + start,
        "Emoji \U0001F600 " + start,
        QString("\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3002").repeated(40),
    };
    const auto words = std::make_shared<ShapedWords>();
    for (const int limit : {3, 0}) {
        for (int width = 100; width <= 420; width += 23) {
            for (const QString& text : texts) {
                LineLimitedLabel whole;
                LineLimitedLabel shared;
                LineLimitedLabel again;
                for (LineLimitedLabel* label : {&whole, &shared, &again}) {
                    label->setFont(theme::bodyFont());
                    label->setLineLimit(limit);
                    label->resize(width, 100);
                    label->setText(text);
                }
                shared.shareShapedWords(words);
                again.shareShapedWords(words);
                const std::string what =
                    std::to_string(limit) + " " + std::to_string(width) + " " + text.left(20).toStdString();
                const QStringList lines = whole.shownLines();
                EXPECT_EQ(shared.shownLines(), lines) << what;
                EXPECT_EQ(again.shownLines(), lines) << what;
            }
        }
    }
}

// Drawn from its words, a text looks as drawn from its whole layout, the ellipsis included.
TEST(LineLimitedLabelUiTest, WordsShapedOnceDrawAsTheWholeText) {
    widgetApplication("offscreen");
    const auto words = std::make_shared<ShapedWords>();
    for (const QString& text : {prose(), QString("A short one.\n\nAnd a second paragraph.")}) {
        LineLimitedLabel whole;
        LineLimitedLabel shared;
        shared.shareShapedWords(words);
        for (LineLimitedLabel* label : {&whole, &shared}) {
            label->setFont(theme::bodyFont());
            label->setLineLimit(3);
            label->resize(400, 80);
            label->setText(text);
        }
        EXPECT_TRUE(whole.grab().toImage() == shared.grab().toImage()) << text.left(20).toStdString();
    }
}

// Drawn from pictures of its words, a text looks as drawn glyph by glyph: each glyph within an eighth
// of a pixel of its place (a quarter of a pixel off makes a difference of over 100), in the pen's
// colour, with all of its ink, the cut line's too; under a painter that scales, glyph by glyph.
TEST(LineLimitedLabelUiTest, WordsDrawnFromPicturesLookAsDrawnGlyphByGlyph) {
    widgetApplication("offscreen");
    const auto words = std::make_shared<ShapedWords>();
    const auto drawn = std::make_shared<DrawnWords>();
    const QString text = prose() + " Jiffy quay, fjord (gypsy) \u201cquoted\u201d [brackets] & more.";
    for (int width = 180; width <= 420; width += 60) {
        LineLimitedLabel glyphs;
        LineLimitedLabel pictures;
        glyphs.shareShapedWords(words);
        pictures.shareShapedWords(words, drawn);
        for (LineLimitedLabel* label : {&glyphs, &pictures}) {
            label->setFont(theme::bodyFont());
            label->setLineLimit(3);
            label->resize(width, 80);
            label->setText(text);
        }
        for (const QColor& color : {theme::cocoa(), theme::pink()}) {
            for (LineLimitedLabel* label : {&glyphs, &pictures}) theme::setTextColor(label, color);
            // Twice: the second time from the pictures kept.
            for (int pass = 0; pass < 2; ++pass) {
                const QImage expected = glyphs.grab().toImage();
                const QImage actual = pictures.grab().toImage();
                ASSERT_EQ(actual.size(), expected.size());
                EXPECT_LE(largestDifference(actual, expected), 80)
                    << width << " " << color.name().toStdString();
            }
        }
        QImage expected(glyphs.size() * 2, QImage::Format_ARGB32_Premultiplied);
        expected.setDevicePixelRatio(2);
        expected.fill(Qt::white);
        QImage actual = expected;
        glyphs.render(&expected);
        pictures.render(&actual);
        EXPECT_TRUE(actual == expected) << width;
    }
}

// A last line cut short ends after a whole word, whatever the width, rather than inside the word
// that leaves no room for the ellipsis.
TEST(LineLimitedLabelUiTest, ACutLineEndsAfterAWholeWord) {
    widgetApplication("offscreen");
    const auto words = std::make_shared<ShapedWords>();
    for (const bool shared : {false, true}) {
        for (int width = 150; width <= 420; width += 9) {
            LineLimitedLabel cut;
            LineLimitedLabel whole;
            if (shared) cut.shareShapedWords(words);
            for (LineLimitedLabel* label : {&cut, &whole}) {
                label->setFont(theme::bodyFont());
                label->resize(width, 100);
                label->setText(prose());
            }
            cut.setLineLimit(3);
            const QStringList shown = cut.shownLines();
            const QString third = whole.shownLines().at(2);
            ASSERT_EQ(shown.size(), 3);
            ASSERT_TRUE(shown[2].endsWith(QChar(0x2026))) << width;
            const QString kept = shown[2].chopped(1);
            ASSERT_TRUE(third.startsWith(kept)) << width << " " << kept.toStdString();
            ASSERT_LT(kept.size(), third.size()) << width;
            EXPECT_FALSE(third[kept.size()].isLetterOrNumber())
                << shared << " " << width << " " << kept.toStdString();
        }
    }
}

}  // namespace
}  // namespace parlendo
