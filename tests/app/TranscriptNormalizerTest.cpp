/*
 * Runs TranscriptNormalizer::normalize over two tables of inputs and compares the whole output, so
 * a lost or added blank shows. The first table fixes the spacing within a line, the second what
 * happens to line breaks and the blanks around them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/TranscriptNormalizer.h"

namespace parlendo {
namespace {

TEST(TranscriptNormalizerTest, CompactsSpacingAroundPunctuation) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // White space before a mark goes and one space follows it, except between two digits or before
    // another mark: 3.14 and ?! stay together, while done.3 is split because a letter comes before
    // the point. The rule knows no abbreviations or quotation marks, so e.g. becomes e. g. and a
    // closing quote after a full stop is moved away from it.
    const std::vector<Case> cases{
        {"Hello  ,  world !Next sentence ?", "Hello, world! Next sentence?"},
        {"one;two:three,four", "one; two: three, four"},
        {"e.g. this", "e. g. this"},
        {"done.3 left", "done. 3 left"},
        // Numbers, clock times and runs of marks keep their shape.
        {"pi is 3.14 , or 1,000:2", "pi is 3.14, or 1,000:2"},
        {"at 12:30.Then", "at 12:30. Then"},
        {"wait...  what?!Really", "wait... what?! Really"},
        {"one \t two", "one two"},
        {"a\u00a0\u2003\u3000b", "a b"},  // Unicode spaces are white space too
        {" \n\t ", ""},
        {"", ""},
        {" .a", ". a"},
        {"He said.\"", "He said. \""},
        {"Already clean text.", "Already clean text."},
        {"  padded  ", "padded"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranscriptNormalizer::normalize(c.input), c.expected) << c.input;
    }
}

// The structures give a text its shape with line breaks; the clean-up keeps them while it tidies
// the spacing within and around each line.
TEST(TranscriptNormalizerTest, KeepsLineBreaksAndParagraphs) {
    struct Case {
        std::string name;
        std::string input;
        std::string expected;
    };
    // Every kind of line end becomes \n, with CRLF counting as one break. Lines holding only
    // blanks count as empty, and a longer run of breaks shrinks to two: four breaks between first
    // and second leave one blank line. Breaks at either end are dropped, so a text of breaks alone
    // becomes empty. List dashes, bullets and hash signs are not treated as punctuation to be
    // spaced.
    const std::vector<Case> cases{
        {"text", "hey , see you at 8 !", "hey, see you at 8!"},
        {"email", "Hello,\n\nRecently the report.\n\nBest regards,\nAnna",
         "Hello,\n\nRecently the report.\n\nBest regards,\nAnna"},
        {"notes", "Groceries\n- Tea\n- Sugar ,cheese\n\u2022 Bread", "Groceries\n- Tea\n- Sugar, cheese\n\u2022 Bread"},
        {"formal", "Dear Ms. Rossi,\n\nThank you for your letter .\n\nSincerely,",
         "Dear Ms. Rossi,\n\nThank you for your letter.\n\nSincerely,"},
        {"social", "Big news!\n\nWe ship today.\n#launch #linux", "Big news!\n\nWe ship today.\n#launch #linux"},
        {"line break snippet's output", "Sent \n thanks", "Sent\nthanks"},
        {"CRLF and lone CR", "one\r\ntwo\rthree\r\n\r\nfour", "one\ntwo\nthree\n\nfour"},
        {"other line separators", "a\u2028b\u2029c\u0085d\fe", "a\nb\nc\nd\ne"},
        {"three blank lines", "first\n\n\n\nsecond", "first\n\nsecond"},
        {"blank lines holding spaces", "first\n \t\n  \n\t\nsecond", "first\n\nsecond"},
        {"spaces around a break", "end of line \t \n\t  start of line", "end of line\nstart of line"},
        {"mark before a break", "Hi ,\nthere", "Hi,\nthere"},
        {"only breaks", "\n\r\n \n\t\n", ""},
        {"breaks at the ends", "\n\n  Hello.\n\n", "Hello."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranscriptNormalizer::normalize(c.input), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace parlendo
