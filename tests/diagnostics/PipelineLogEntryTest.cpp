/*
 * Pins down the JSON form of one log entry in both directions: which members are written, in what
 * order and with what escaping, and which texts decoding takes or refuses. Two builders supply the
 * data, fullEntry() extending bareEntry() with the optional members. The expected JSON repeats
 * their values literally, so a change to a builder has to be made in the encoding tests too. The
 * decoding tests start from the encoded bare entry and swap one member through lineWith(), so a
 * refusal can be put down to that member.
 */
#include "diagnostics/PipelineLogEntry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/Error.h"

namespace parlendo {
namespace {

constexpr const char* kId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr const char* kSessionId = "0E984725-C51C-4BF4-9960-E1C80E27ABA0";
// 24 years with 6 leap days are 8766 days, and 8766 * 86400 s = 757382400.
constexpr double kNewYear2025 = 757382400.0;  // 2025-01-01T00:00:00Z, since 2001

// Leaves message, sessionId, relativeMs, hostBundleId, formatId and metadata unset. lineWith()
// depends on this shape: no string here contains a quote, and metadata encodes as {}.
PipelineLogEntry bareEntry() {
    PipelineLogEntry entry;
    // The parse result is dereferenced unchecked, so the constant has to be a valid UUID.
    entry.id = *Uuid::parse(kId);
    entry.timestamp = Date{kNewYear2025 + 0.999};  // the fraction is dropped
    entry.level = PipelineLogLevel::info;
    entry.source = "com.tessaro.parlendo";
    entry.category = "workflow";
    entry.event = "mac.workflow.event";
    entry.file = "Parlendo/WorkflowAuditHook.cpp";
    entry.function = "handle(event:snapshot:)";
    entry.line = 57;
    return entry;
}

PipelineLogEntry fullEntry() {
    PipelineLogEntry entry = bareEntry();
    entry.level = PipelineLogLevel::warning;
    entry.category = "network";
    entry.event = "proxy.request.metrics";
    // Slash, quote, line feed and a non-ASCII letter: the first three are escaped in the JSON, the
    // é is written as it is.
    entry.message = "a/b \"q\"\n\u00e9";
    entry.sessionId = *Uuid::parse(kSessionId);
    entry.relativeMs = 1500;
    entry.hostBundleId = "com.apple.mail";
    entry.formatId = "email";
    // One value for each case name in the expected JSON: int, bool, double, redacted and string.
    entry.metadata = {{"chars", PipelineLogValue::integer(42)},
                      {"flag", PipelineLogValue::boolean(true)},
                      {"ratio", PipelineLogValue::real(0.5)},
                      {"text", PipelineLogValue::redacted("len=5")},
                      {"url", PipelineLogValue::string("https://x/y")}};
    return entry;
}

// The result is compared as text, so a changed member order fails here even though a JSON reader
// would not notice it.
TEST(PipelineLogEntryTest, EncodesMembersInOrderWithoutAbsentOptionals) {
    EXPECT_EQ(
        bareEntry().encodeJson(),
        R"j({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","timestamp":"2025-01-01T00:00:00Z",)j"
        R"j("level":"info","source":"com.tessaro.parlendo","category":"workflow","event":"mac.workflow.event",)j"
        R"j("metadata":{},"file":"Parlendo\/WorkflowAuditHook.cpp","function":"handle(event:snapshot:)",)j"
        R"j("line":57})j");

    EXPECT_EQ(
        fullEntry().encodeJson(),
        R"j({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","timestamp":"2025-01-01T00:00:00Z",)j"
        R"j("level":"warning","source":"com.tessaro.parlendo","category":"network",)j"
        R"j("event":"proxy.request.metrics","message":"a\/b \"q\"\n)j"
        "\u00e9"
        R"j(","sessionId":"0E984725-C51C-4BF4-9960-E1C80E27ABA0","relativeMs":1500,)j"
        R"j("hostBundleId":"com.apple.mail","formatId":"email",)j"
        R"j("metadata":{"chars":{"int":{"_0":42}},"flag":{"bool":{"_0":true}},"ratio":{"double":{"_0":0.5}},)j"
        R"j("text":{"redacted":{"_0":"len=5"}},"url":{"string":{"_0":"https:\/\/x\/y"}}},)j"
        R"j("file":"Parlendo\/WorkflowAuditHook.cpp","function":"handle(event:snapshot:)","line":57})j");
}

TEST(PipelineLogEntryTest, ContextWithoutHostOrFormatAddsOnlySessionAndRelativeTime) {
    PipelineLogEntry entry = bareEntry();
    entry.sessionId = *Uuid::parse(kSessionId);
    entry.relativeMs = -3;
    const std::string line = *entry.encodeJson();
    // Matching one unbroken stretch also proves that nothing, such as a message, stands between
    // event and sessionId or between relativeMs and metadata.
    EXPECT_NE(
        line.find(R"j("event":"mac.workflow.event","sessionId":"0E984725-C51C-4BF4-9960-E1C80E27ABA0",)j"
                  R"j("relativeMs":-3,"metadata":{})j"),
        std::string::npos)
        << line;
    EXPECT_EQ(line.find("hostBundleId"), std::string::npos);
    EXPECT_EQ(line.find("formatId"), std::string::npos);
}

TEST(PipelineLogEntryTest, NonFiniteDoubleHasNoEncoding) {
    // JSON has no NaN or infinity, so encodeJson() gives an empty result instead of a line.
    // INFINITY is a float, and the casts give the list the single element type it needs.
    for (const double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        PipelineLogEntry entry = bareEntry();
        entry.metadata.emplace("ratio", PipelineLogValue::real(bad));
        EXPECT_FALSE(entry.encodeJson());
    }
}

TEST(PipelineLogEntryTest, RoundTripsEveryField) {
    PipelineLogEntry expected = fullEntry();
    expected.timestamp = Date{kNewYear2025};  // whole seconds come back whole
    // Values at risk in a text form: the lowest 64-bit integer, a fraction that needs its full
    // precision, and 3.0, which must come back as real and not as integer 3, since the two compare
    // unequal.
    expected.metadata.emplace("big", PipelineLogValue::integer(INT64_MIN));
    expected.metadata.emplace("third", PipelineLogValue::real(1.0 / 3.0));
    expected.metadata.emplace("whole", PipelineLogValue::real(3.0));
    EXPECT_EQ(PipelineLogEntry::decodeJson(*expected.encodeJson()), expected);
    // The 0.999 s of the bare entry are lost on the way: the line holds 00:00:00Z, which decodes
    // to the whole second.
    EXPECT_EQ(PipelineLogEntry::decodeJson(*bareEntry().encodeJson()).timestamp, Date{kNewYear2025});
}

// A minimal valid line with one member replaced (or removed when value is null).
std::string lineWith(const std::string& member, const char* value) {
    const std::string base = *bareEntry().encodeJson();
    const std::string key = "\"" + member + "\":";
    std::string line = base;
    const std::size_t at = line.find(key);
    // A member the bare line lacks, such as message, goes in before the closing brace: "line":57}
    // becomes "line":57,"message":null}. Removing such a member changes nothing.
    if (at == std::string::npos) {
        return value == nullptr ? line : line.substr(0, line.size() - 1) + "," + key + value + "}";
    }
    // Members of the bare line hold a string, an object without nesting beyond {} or a number.
    std::size_t end = at + key.size();
    // The first character of the old value tells how to find its end. The member line comes last,
    // so its number 57 is ended by } and not by a comma, which is why both are searched for.
    if (line[end] == '"') {
        end = line.find('"', end + 1) + 1;
    } else if (line[end] == '{') {
        end = line.find('}', end) + 1;
    } else {
        end = line.find_first_of(",}", end);
    }
    if (value == nullptr) {
        // One comma has to go with the member. id comes first, right after the opening brace, so
        // it takes the comma behind it; metadata takes the one in front.
        const bool leading = line[at - 1] == ',';
        const std::size_t from = leading ? at - 1 : at;
        return line.erase(from, end - from + (leading ? 0 : 1));
    }
    return line.replace(at + key.size(), end - at - key.size(), value);
}

TEST(PipelineLogEntryTest, DecodesStrictly) {
    struct Case {
        std::string line;
        bool decodes;
    };
    // An optional member may be null, a required one such as source may not. Unknown keys are
    // ignored, both at the top level and beside a metadata case. Types are strict: 57.0 and "57"
    // are no integers, 1 is no bool, and 9223372036854775808 is one above the largest signed
    // 64-bit value. A timestamp may carry an offset but no fraction.
    const Case cases[] = {
        {lineWith("id", R"j("6f9619ff-8b86-d011-b42d-00c04fc964ff")j"), true},  // lower case accepted
        {lineWith("message", "null"), true},
        {lineWith("sessionId", "null"), true},
        {lineWith("relativeMs", "12"), true},
        {lineWith("hostBundleId", R"j("")j"), true},
        {lineWith("unrelated", "[1,2]"), true},
        {lineWith("timestamp", R"j("2025-01-01T01:00:00+01:00")j"), true},
        {lineWith("metadata", R"j({"k":{"string":{"_0":"v"},"other":1}})j"), true},
        {lineWith("metadata", R"j({"k":{"double":{"_0":5}}})j"), true},  // a double accepts an integer
        {"[]", false},
        {"not json", false},
        {lineWith("id", R"j("6F9619FF8B86D011B42D00C04FC964FF")j"), false},
        {lineWith("id", nullptr), false},
        {lineWith("timestamp", R"j("2025-01-01T00:00:00.5Z")j"), false},  // no fraction
        {lineWith("timestamp", R"j("2025-01-01 00:00:00")j"), false},
        {lineWith("timestamp", "757382400"), false},
        {lineWith("level", R"j("Info")j"), false},
        {lineWith("level", R"j("verbose")j"), false},
        {lineWith("source", "null"), false},
        {lineWith("metadata", nullptr), false},
        {lineWith("metadata", "[]"), false},
        {lineWith("line", "57.0"), false},
        {lineWith("line", R"j("57")j"), false},
        {lineWith("line", "9223372036854775808"), false},
        {lineWith("relativeMs", "1.5"), false},
        {lineWith("message", "5"), false},
        {lineWith("sessionId", R"j("nope")j"), false},
        {lineWith("metadata", R"j({"k":{"int":{"_0":1.5}}})j"), false},
        {lineWith("metadata", R"j({"k":{"bool":{"_0":1}}})j"), false},
        {lineWith("metadata", R"j({"k":{"string":{"value":"v"}}})j"), false},
        {lineWith("metadata", R"j({"k":{"string":"v"}})j"), false},
        {lineWith("metadata", R"j({"k":{}})j"), false},
    };
    for (const auto& c : cases) {
        if (c.decodes) {
            EXPECT_NO_THROW(PipelineLogEntry::decodeJson(c.line)) << c.line;
        } else {
            // Naming DecodingError means that an exception of another type, say from the JSON
            // parser on "not json", fails the test.
            EXPECT_THROW(PipelineLogEntry::decodeJson(c.line), DecodingError) << c.line;
        }
    }
    // Decoding without a throw is not enough: beside the ignored key x, the string case must still
    // deliver its v.
    const auto decoded =
        PipelineLogEntry::decodeJson(lineWith("metadata", R"j({"k":{"string":{"_0":"v"},"x":1}})j"));
    EXPECT_EQ(decoded.metadata.at("k"), PipelineLogValue::string("v"));
}

TEST(PipelineLogEntryTest, MetadataValueWithTwoCasesFailsWithTheEnumError) {
    // Exactly one known case key is needed. string plus int makes two, the unknown x alone makes
    // none, and both end in the same message.
    for (const char* metadata :
         {R"j({"k":{"string":{"_0":"v"},"int":{"_0":1}}})j", R"j({"k":{"x":{"_0":1}}})j"}) {
        try {
            PipelineLogEntry::decodeJson(lineWith("metadata", metadata));
            // Reached when nothing was thrown; without it such a run would pass in silence.
            ADD_FAILURE() << metadata;
        } catch (const DecodingError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
}

}  // namespace
}  // namespace parlendo
