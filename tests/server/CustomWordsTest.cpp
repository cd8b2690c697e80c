/*
 * Runs applyCustomWords over a table of texts and word lists, where one entry may depend on what
 * another produced.
 */
#include "server/CustomWords.h"

#include <gtest/gtest.h>

namespace parlendo::standin {
namespace {

TEST(CustomWordsTest, ReplacesWholeWordsWithoutRegardToCase) {
    struct Case {
        std::string text;
        std::vector<CustomWord> words;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ask parlendo about Parlendo", {{"parlendo", "Parlendo"}}, "ask Parlendo about Parlendo"},
        {"PARLENDO, parlendos and xparlendo",
         {{"parlendo", "Parlendo"}},
         "Parlendo, parlendos and xparlendo"},
        {"open ai and open  ai", {{"open ai", "OpenAI"}}, "OpenAI and open  ai"},
        {"c plus plus rocks", {{"c plus plus", "C++"}, {"C++", "C plus plus"}}, "C plus plus rocks"},
        {"café cafe", {{"cafe", "coffee"}}, "café coffee"},
        {"see $x", {{"$x", "\\0 dollars"}}, "see \\0 dollars"},
        {"nothing here", {{"", "x"}, {"  ", "y"}}, "nothing here"},
        {"", {{"a", "b"}}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(applyCustomWords(c.text, c.words), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace parlendo::standin
