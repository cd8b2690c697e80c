/*
 * Feeds a table of JSON texts to decodeHistoryFast, TranscriptionEntry::decodeTree and
 * TranscriptionEntry::decodeList and compares what comes back. An empty result from
 * decodeHistoryFast only means that it gives no answer; decodeTree then shows whether the text is
 * good or damaged. decodeList has to match decodeTree in both cases, whichever way it takes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/HistoryFastDecoder.h"
#include "support/Error.h"

namespace parlendo {
namespace {

// The decoded lists are compared for equality, so the clips built by clipWith share one fixed,
// valid id.
constexpr const char* kId = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// The comma is added only when there are members, so an empty argument still gives valid JSON.
std::string clipWith(const std::string& members) {
    return std::string(R"({"id":")") + kId + R"(")" + (members.empty() ? "" : ",") + members + "}";
}

// The result is 2 * depth characters long: nested(2) is "[[]]".
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Each text decodes through simdjson, or is left to the general parser, to the same clips or the
// same failure.
TEST(HistoryFastDecoderTest, AgreesWithTheGeneralParser) {
    const std::string stored = "[" +
                               clipWith(R"("rawText":"r \/ é","formattedText":"f","formatId":"email",)"
                                        R"("formatName":"Email","hostApp":"app","timestamp":700000000.25)") +
                               "]";
    // The flag records only whether the fast decoder answers, not whether the text is valid: the
    // emoji written as a surrogate pair is good JSON and still has false.
    struct Case {
        std::string text;
        bool fast;  // whether simdjson answers
    };
    // 18446744073709551615 is the largest unsigned 64-bit integer. For the depth cases, the list
    // and the clip object count as two levels, so nested(510) reaches 512 and nested(511) reaches
    // 513.
    const std::vector<Case> cases = {
        {stored, true},
        {"[]", true},
        {"[" + clipWith(R"("rewrittenText":"legacy","tone":"Professional","timestamp":-0)") + "]", true},
        {"[" + clipWith(R"("formattedText":"first","formattedText":5,"rewrittenText":"old")") + "]", true},
        {"[" + clipWith(R"("timestamp":18446744073709551615,"extra":{"a":[1,{"b":null}]})") + "]", true},
        {"[" + clipWith(R"("timestamp":123456789012345678901234567890)") + "]", false},  // beyond 64 bits
        {"[" + clipWith(R"("timestamp":1e999)") + "]", false},
        {"[" + clipWith(R"("rawText":"\ud83d\ude00")") + "]", false},
        {"[" + clipWith(R"("rawText":"\udc00")") + "]", false},
        {"\xEF\xBB\xBF[]", false},
        {"[" + clipWith(R"("x":)" + nested(510)) + "]", true},  // 512 deep: the limit
        {"[" + clipWith(R"("x":)" + nested(511)) + "]", false},
        {"[42]", false},
        {"{}", false},
        {"[{}] x", false},
        {"[{\"rawText\":\"a\x01\"}]", false},
        {"[{\"rawText\":\"\xff\"}]", false},
    };
    for (const Case& item : cases) {
        // The nested texts run to more than a thousand characters, so the trace shows only the
        // start.
        SCOPED_TRACE(item.text.substr(0, 120));
        // The same Date goes to each decoder, so a value taken from it cannot make the lists
        // differ.
        const auto fast = decodeHistoryFast(item.text, Date{5});
        EXPECT_EQ(fast.has_value(), item.fast);
        // When decodeTree throws, the handler requires a DecodingError from decodeList too.
        try {
            const std::vector<TranscriptionEntry> general =
                TranscriptionEntry::decodeTree(item.text, Date{5});
            EXPECT_EQ(TranscriptionEntry::decodeList(item.text, Date{5}), general);
            if (fast) {
                EXPECT_EQ(*fast, general);
            }
        } catch (const DecodingError&) {
            EXPECT_THROW(TranscriptionEntry::decodeList(item.text, Date{5}), DecodingError);
        }
    }
}

}  // namespace
}  // namespace parlendo
