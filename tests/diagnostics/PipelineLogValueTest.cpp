/*
 * Covers metadata values and log levels by themselves, without entries or files. Values are
 * checked for how dictated text is redacted, when two of them are equal and how they are shown as
 * text. Levels are checked for parsing from their names and for the order that a minimum level
 * relies on.
 */
#include "diagnostics/PipelineLogValue.h"

#include <gtest/gtest.h>

#include <cmath>

#include "diagnostics/PipelineLogLevel.h"

namespace parlendo {
namespace {

TEST(PipelineLogValueTest, DictatedTextIsKeptOrRedactedToItsUserPerceivedLength) {
    struct Case {
        const char* text;
        const char* redacted;
    };
    // Lengths count what a reader sees as one character: thumb and skin tone make one, the two
    // flag letters another and ! the third, while \r\n counts once.
    const Case cases[] = {
        {"", "len=0"},
        {"Hello", "len=5"},
        {"e\u0301a\u0300o\u0302", "len=3"},                      // combining accents: 6 code points
        {"\U0001F44D\U0001F3FD\U0001F1E9\U0001F1EA!", "len=3"},  // skin tone, flag, "!"
        {"a\r\nb", "len=3"},
    };
    // The second argument decides: true keeps the text, false leaves just its length.
    for (const auto& c : cases) {
        EXPECT_EQ(PipelineLogValue::dictatedText(c.text, false), PipelineLogValue::redacted(c.redacted))
            << c.text;
        EXPECT_EQ(PipelineLogValue::dictatedText(c.text, true), PipelineLogValue::string(c.text)) << c.text;
    }
}

TEST(PipelineLogValueTest, EqualityNeedsTheSameCaseAndPayload) {
    // The case counts even where the payload looks alike; the round-trip test of the entries needs
    // this to tell 3.0 from 3.
    EXPECT_NE(PipelineLogValue::string("len=5"), PipelineLogValue::redacted("len=5"));
    EXPECT_NE(PipelineLogValue::integer(1), PipelineLogValue::real(1.0));
    EXPECT_NE(PipelineLogValue::boolean(true), PipelineLogValue::integer(1));
    // As with plain doubles, NaN is unequal even to itself.
    EXPECT_NE(PipelineLogValue::real(std::nan("")), PipelineLogValue::real(std::nan("")));
    EXPECT_EQ(PipelineLogValue::real(0.5), PipelineLogValue::real(0.5));
}

TEST(PipelineLogValueTest, DisplayText) {
    EXPECT_EQ(PipelineLogValue::string("a b").displayText(), "a b");
    EXPECT_EQ(PipelineLogValue::integer(-42).displayText(), "-42");
    EXPECT_EQ(PipelineLogValue::real(0.1).displayText(), "0.1");
    // Parsing the text must give back the very same double, so no needed digit may be cut.
    EXPECT_EQ(std::stod(PipelineLogValue::real(1.0 / 3.0).displayText()), 1.0 / 3.0);
    EXPECT_EQ(PipelineLogValue::boolean(false).displayText(), "false");
    EXPECT_EQ(PipelineLogValue::redacted("len=5").displayText(), "[REDACTED] (len=5)");
    EXPECT_EQ(PipelineLogValue::redacted("").displayText(), "[REDACTED]");
}

TEST(PipelineLogValueTest, LevelsParseOnlyTheirExactNamesAndAreOrdered) {
    EXPECT_EQ(pipelineLogLevelFromRawValue("warning"), PipelineLogLevel::warning);
    for (const auto level : {PipelineLogLevel::debug, PipelineLogLevel::info, PipelineLogLevel::warning,
                             PipelineLogLevel::error}) {
        EXPECT_EQ(pipelineLogLevelFromRawValue(rawValue(level)), level);
    }
    // There is no trimming, case folding or alias here; falling back to info is left to the log
    // when it reads its settings.
    for (const char* bad : {" warning", "warning ", "Warning", "WARN", "warn", "", "fatal"}) {
        EXPECT_FALSE(pipelineLogLevelFromRawValue(bad)) << bad;
    }
    EXPECT_LT(PipelineLogLevel::debug, PipelineLogLevel::info);
    EXPECT_LT(PipelineLogLevel::info, PipelineLogLevel::warning);
    EXPECT_LT(PipelineLogLevel::warning, PipelineLogLevel::error);
}

}  // namespace
}  // namespace parlendo
