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
    const std::vector<Case> cases{
        {"Hello  ,  world !Next sentence ?", "Hello, world! Next sentence?"},
        // Every mark is alike: numbers, clock times and abbreviations get a space too.
        {"pi is 3.14", "pi is 3. 14"},
        {"at 12:30", "at 12: 30"},
        {"e.g. this", "e. g. this"},
        // Matches never overlap, so only every other gap in a run of marks is opened.
        {"wait...", "wait. .."},
        {"wow!!", "wow! !"},
        {"one;two:three,four", "one; two: three, four"},
        {"one\ntwo\r\n\tthree", "one two three"},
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

}  // namespace
}  // namespace parlendo
