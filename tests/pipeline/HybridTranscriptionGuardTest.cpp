/*
 * Pins when isOverCompressed rejects a formatted text. The dictation must last at least 45 s and
 * the raw text have at least 40 words; then falling below 55 % of either the raw words or the raw
 * characters is enough. The cases stand on both sides of each limit, and a failure names its case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pipeline/HybridTranscriptionService.h"

namespace parlendo {
namespace {

std::string words(std::size_t count, std::string_view word = "word", std::string_view separator = " ") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i == 0 ? "" : std::string(separator)) + std::string(word);
    return text;
}

TEST(HybridTranscriptionGuardTest, OnlyLongDictationsThatShrankTooFarAreRejected) {
    struct Case {
        const char* name;
        std::string raw;
        std::string formatted;
        double seconds;
        bool rejected;
    };
    const std::string hundred = words(100);  // 499 characters
    const std::string nineteen = "abcdefghijklmnopqrs";
    // Ordered comparisons with NaN are false, so a guard written as seconds < 45 would let it
    // through to be judged.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With 499 raw characters, 55 one-letter words make 55 + 54 = 109, about 22 %, and five-letter
    // words 329, about 66 %. The 19-letter words give 100 * 19 + 99 + 1 = 2000 raw characters, of
    // which 1100 pass and 1099 do not.
    const std::vector<Case> cases{
        {"39 raw words are never judged", words(39), "", 600.0, false},
        {"44.9 s is too short to judge", hundred, words(10), 44.9, false},
        {"a duration that is not a number is too short", hundred, "", nan, false},
        {"no formatted words", words(40), " \n\t", 45.0, true},
        {"54 of 100 words", hundred, words(54), 45.0, true},
        {"55 of 100 words, but under 55 % of the characters", hundred, words(55, "a"), 45.0, true},
        {"55 of 100 words and 55 % of the characters", hundred, words(55, "abcde"), 45.0, false},
        // 55 of 100 words and 1100 of 2000 characters: both ratios are exactly the threshold.
        {"exactly 55 % passes", words(100, nineteen) + "t", words(54, nineteen) + " " + nineteen + "t", 45.0,
         false},
        {"just under 55 % of the characters", words(100, nineteen) + "t", words(55, nineteen), 45.0, true},
        {"longer than the raw text", hundred, words(200), 3600.0, false},
        {"empty raw text", "", "", 3600.0, false},
        {"line breaks and tabs separate words; runs make no empty words",
         words(40, "w", "\n") + "\t\t" + words(60, "w", "  \u2028"), words(54, "w"), 45.0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HybridTranscriptionService::isOverCompressed(c.raw, c.formatted, c.seconds), c.rejected)
            << c.name;
}

}  // namespace
}  // namespace parlendo
