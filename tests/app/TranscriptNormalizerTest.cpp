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
        {"one;two:three,four", "one; two: three, four"},
        {"e.g. this", "e. g. this"},
        {"done.3 left", "done. 3 left"},
        // Numbers, clock times and runs of marks keep their shape.
        {"pi is 3.14 , or 1,000:2", "pi is 3.14, or 1,000:2"},
        {"at 12:30.Then", "at 12:30. Then"},
        {"wait...  what?!Really", "wait... what?! Really"},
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
