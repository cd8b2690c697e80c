/*
 * Pins down both directions of the JSON layer: the exact text that encoding writes, and the values
 * or DecodingError that parsing and typed reads give back. Encoding reports a refusal through an
 * empty result or false, while reading throws, so the two sides are checked differently. The
 * strict readers share one parsed object and a table of failing reads, each of which has to name
 * its member in the message.
 */
#include "support/Json.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

namespace parlendo::json {
namespace {

// Slashes are escaped in keys as well as in values, and members keep insertion order (z, a, m, not
// sorted). Control bytes below 0x20 become escapes, while 0x7f, U+2028 and emoji pass through raw.
// The nul case gives its length, 3 + 1 + 3 = 7, because a string built from the bare literal would
// stop after "nul".
TEST(JsonTest, EncodesWithThePlatformConventions) {
    struct Case {
        Json value;
        const char* text;
    };
    const Case cases[] = {
        {Json{{"url", "https://example.com/a/b"}}, R"({"url":"https:\/\/example.com\/a\/b"})"},
        {Json{{"a/b", 1}}, R"({"a\/b":1})"},
        {Json{{"z", 1}, {"a", 2}, {"m", 3}}, R"({"z":1,"a":2,"m":3})"},
        {Json("quote\" backslash\\ \b\f\n\r\t"), R"("quote\" backslash\\ \b\f\n\r\t")"},
        {Json(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001f\x7f\""},
        {Json(std::string("nul\0end", 7)), R"("nul\u0000end")"},
        {Json("é 😀 \u2028 日本"), "\"é 😀 \u2028 日本\""},
        {Json::array({nullptr, true, false, -5, 18446744073709551615u}),
         "[null,true,false,-5,18446744073709551615]"},
        {Json{{"x", 0.1}, {"y", -2.5}, {"e", 1e300}}, R"({"x":0.1,"y":-2.5,"e":1e+300})"},
        {Json::object(), "{}"},
        {Json::array(), "[]"},
        {Json{{"nested", Json::array({Json{{"k", "v/w"}}})}}, R"({"nested":[{"k":"v\/w"}]})"},
    };
    // Wrapping the expected text in an optional turns a refused encoding into a plain mismatch,
    // with no empty result to dereference.
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.value), std::optional<std::string>(c.text)) << c.text;
    }
}

TEST(JsonTest, IntegralDoublesReadBackAsTheSameNumber) {
    const auto text = encode(Json{{"d", 3.0}});
    ASSERT_TRUE(text);
    // Either spelling will do; what counts is that the reader yields 3.0 even if the text looks
    // like an integer.
    EXPECT_TRUE(*text == R"({"d":3})" || *text == R"({"d":3.0})") << *text;
    EXPECT_EQ(requireDouble(parse(*text), "d"), 3.0);
}

TEST(JsonTest, DoublesRoundTripBitForBit) {
    // Picks values that lose bits easily: 0.1 + 0.2 needs 17 significant digits
    // (0.30000000000000004), 5e-324 is the smallest subnormal and min() the smallest normal
    // double.
    const double values[] = {0.1 + 0.2,
                             1.0 / 3.0,
                             -0.0,
                             5e-324,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             788918399.123456,
                             -63114076800.0,
                             1e16,
                             123456789012345680.0};
    for (const double value : values) {
        std::string text;
        ASSERT_TRUE(appendDouble(text, value));
        const double back = requireDouble(parse("{\"v\":" + text + "}"), "v");
        // Compares bytes because == treats 0.0 and -0.0 as equal, so a lost sign would go
        // unnoticed.
        EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
}

TEST(JsonTest, RefusesNonFiniteNumbersAnywhereInTheTree) {
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (const double value : bad) {
        EXPECT_FALSE(encode(Json(value)));
        // The bad number sits inside an object in an array in an object, behind valid members, so
        // a check of the top level alone would let it through.
        EXPECT_FALSE(encode(Json{{"a", 1}, {"deep", Json::array({1, Json{{"x", value}}})}}));
        std::string out = "prefix";
        EXPECT_FALSE(appendEncoded(out, Json::array({"ok", value})));
        // A refused append leaves the output as it was, although "ok" precedes the bad number in
        // the array.
        EXPECT_EQ(out, "prefix");
        EXPECT_FALSE(appendDouble(out, value));
    }
}

TEST(JsonTest, RefusesInvalidUtf8InValuesAndKeys) {
    const char* invalid[] = {
        "\x80",              // lone continuation byte
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong, three bytes
        "\xED\xA0\x80",      // surrogate U+D800
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xE2\x82",          // truncated
        "ok\xFF",            // never valid
        "\xF0\x9F\x98",      // truncated emoji
    };
    for (const char* bytes : invalid) {
        // Values and keys are tried separately, so validation that covered just one of them would
        // fail here.
        EXPECT_FALSE(encode(Json(bytes))) << bytes;
        EXPECT_FALSE(encode(Json{{bytes, 1}})) << bytes;
        std::string out;
        EXPECT_FALSE(appendString(out, bytes)) << bytes;
    }
    std::string out;
    // These are U+10FFFF, the highest code point, U+FFFF, a noncharacter that is still well
    // formed, and U+0080, the first to take two bytes.
    EXPECT_TRUE(appendString(out, "\xF4\x8F\xBF\xBF \xEF\xBF\xBF \xC2\x80"));  // edges that are valid
}

TEST(JsonTest, ParsesStrictlyAndReportsFailuresAsDecodingErrors) {
    // Covers empty and truncated input, a trailing comma, text after the document, single quotes,
    // a lead byte followed by "(" (0x28) where a continuation byte belongs, a bare nan and a
    // leading zero.
    for (const char* bad : {"", "{", "{\"a\":1,}", "[1] x", "{'a':1}", "\"\xC3\x28\"", "nan", "01"}) {
        EXPECT_THROW(parse(bad), DecodingError) << bad;
    }
    const Json last = parse(R"({"a":1,"a":2})");
    EXPECT_EQ(requireInt64(last, "a"), 2);
    EXPECT_EQ(parse("\xEF\xBB\xBF{\"a\":true}"), Json({{"a", true}}));  // a byte-order mark is skipped
}

TEST(JsonTest, LargeObjectsKeepMemberOrderAndTheLastOfRepeatedKeys) {
    // Repeats before and after the object is large enough to be indexed, nested objects included.
    std::string text = R"({"k0":"first","inner":{"x":1,"x":2},)";
    // A repeat replaces the value but keeps the key's first position, so k0 stays at the front
    // although its final value, "last", is read at the very end.
    Json expected = {{"k0", "last"}, {"inner", {{"x", 2}}}};
    for (int i = 1; i < 40; ++i) {
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        // k30 is first written as 30 and then as 300 after the loop, so 300 is expected in the
        // place between k29 and k31.
        expected["k" + std::to_string(i)] = i == 30 ? 300 : i;
        if (i == 3 || i == 35) text += R"("k0":"again",)";
    }
    text += R"("k30":300,"k0":"last"})";
    const Json parsed = parse(text);
    EXPECT_EQ(parsed, expected);  // members compare in order
    EXPECT_EQ(requireInt64(parsed, "k39"), 39);
}

TEST(JsonTest, RefusesObjectsOfTooManyMembers) {
    // Builds {"k0":0,"k1":0,...} with distinct keys. The last case below inserts another k1 after
    // the opening brace, which makes 100,001 written members but still 100,000 distinct ones.
    const auto object = [](int members) {
        std::string text = "{";
        for (int i = 0; i < members; ++i) text += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        return text + "}";
    };
    // The limit is inclusive: 100,000 members parse and one more throws.
    EXPECT_EQ(parse(object(100'000)).size(), 100'000u);
    EXPECT_THROW(parse(object(100'001)), DecodingError);
    // A repeated key is no new member.
    EXPECT_EQ(parse(object(100'000).insert(1, "\"k1\":1,")).size(), 100'000u);
}

TEST(JsonTest, RefusesDocumentsNestedTooDeeply) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(parse(nested(512)));
    EXPECT_THROW(parse(nested(513)), DecodingError);
    // A million open brackets have to end in a DecodingError; recursion without a depth limit
    // could exhaust the stack before it reached the end of the text.
    EXPECT_THROW(parse(std::string(1000000, '[')), DecodingError);
    // Brackets inside strings do not count.
    EXPECT_NO_THROW(parse("[\"" + std::string(2000, '[') + "\\\"\"]"));
}

// One row per reader and member value: the value read, or a failure.
TEST(JsonTest, StrictMemberReads) {
    // The numbers sit on the edges of the readers: f is integral but written as 5.0, big is 2^64 -
    // 1 and so beyond int64, and neg is the lowest int64.
    const Json object =
        parse(R"({"s":"text","i":5,"f":5.0,"g":5.5,"b":true,"n":null,"big":18446744073709551615,
        "neg":-9223372036854775808,"zero":0,"u":"123e4567-e89b-12d3-a456-426614174000","d":12.5})");
    EXPECT_EQ(requireString(object, "s"), "text");
    EXPECT_EQ(requireInt64(object, "i"), 5);
    EXPECT_EQ(requireInt64(object, "neg"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(requireDouble(object, "i"), 5.0);
    EXPECT_EQ(requireDouble(object, "g"), 5.5);
    // No double holds 2^64 - 1 exactly; the literal and the value read both round to 2^64.
    EXPECT_EQ(requireDouble(object, "big"), 18446744073709551615.0);
    EXPECT_TRUE(requireBool(object, "b"));
    EXPECT_EQ(requireUuid(object, "u").lower(), "123e4567-e89b-12d3-a456-426614174000");
    EXPECT_EQ(requireDate(object, "d"), Date{12.5});
    EXPECT_EQ(requireDate(object, "i"), Date{5.0});
    EXPECT_EQ(member(object, "s"), Json("text"));

    // Pairs a read that has to throw with the key its message has to quote.
    struct Failure {
        std::function<void()> read;
        const char* key;
    };
    // Reads do not convert between types: 5 is no string, 5.0 no int64 and 0 no bool. A null fails
    // the strict readers, and member as well. The optional readers forgive absence but still
    // refuse a value of the wrong type.
    const Failure failures[] = {
        {[&] { requireString(object, "i"); }, "i"},  {[&] { requireString(object, "missing"); }, "missing"},
        {[&] { requireString(object, "n"); }, "n"},  {[&] { requireInt64(object, "f"); }, "f"},
        {[&] { requireInt64(object, "g"); }, "g"},   {[&] { requireInt64(object, "big"); }, "big"},
        {[&] { requireInt64(object, "s"); }, "s"},   {[&] { requireDouble(object, "s"); }, "s"},
        {[&] { requireDouble(object, "b"); }, "b"},  {[&] { requireBool(object, "zero"); }, "zero"},
        {[&] { requireBool(object, "i"); }, "i"},    {[&] { requireBool(object, "s"); }, "s"},
        {[&] { requireUuid(object, "s"); }, "s"},    {[&] { requireUuid(object, "i"); }, "i"},
        {[&] { requireDate(object, "s"); }, "s"},    {[&] { member(object, "n"); }, "n"},
        {[&] { optionalString(object, "i"); }, "i"}, {[&] { optionalInt64(object, "f"); }, "f"},
        {[&] { optionalDouble(object, "s"); }, "s"}, {[&] { optionalBool(object, "zero"); }, "zero"},
        {[&] { optionalUuid(object, "s"); }, "s"},
    };
    for (const auto& f : failures) {
        try {
            f.read();
            ADD_FAILURE() << "no failure for key " << f.key;
        } catch (const DecodingError& e) {
            // The search includes the quotation marks; without them the key "s" would match any
            // letter s in the message.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + f.key + "\""), std::string::npos)
                << e.what();
        }
    }
    // Asking something other than an object for a member is a decoding failure too.
    EXPECT_THROW(requireString(Json::array({1}), "s"), DecodingError);
}

TEST(JsonTest, OptionalMembersAreAbsentWhenMissingOrNull) {
    const Json object =
        parse(R"({"n":null,"s":"x","i":-3,"d":2,"b":false,"u":"123E4567-E89B-12D3-A456-426614174000"})");
    EXPECT_FALSE(optionalString(object, "missing"));
    EXPECT_FALSE(optionalString(object, "n"));
    EXPECT_FALSE(optionalInt64(object, "n"));
    EXPECT_FALSE(optionalUuid(object, "n"));
    EXPECT_EQ(optionalString(object, "s"), "x");
    EXPECT_EQ(optionalInt64(object, "i"), -3);
    EXPECT_EQ(optionalDouble(object, "d"), 2.0);
    // Compares with false explicitly, because an optional that holds false is itself true in a
    // condition.
    EXPECT_EQ(optionalBool(object, "b"), false);
    EXPECT_TRUE(optionalUuid(object, "u"));
}

TEST(JsonTest, TypedReadsOfSingleValues) {
    EXPECT_EQ(asString(Json("a"), "element"), "a");
    EXPECT_EQ(asInt64(Json(-1), "element"), -1);
    EXPECT_EQ(asDouble(Json(1), "element"), 1.0);
    EXPECT_TRUE(asBool(Json(true), "element"));
    try {
        // A single value has no key to report, so the second argument supplies the name that the
        // message carries.
        asString(Json(1), "history element");
        ADD_FAILURE();
    } catch (const DecodingError& e) {
        EXPECT_NE(std::string(e.what()).find("history element"), std::string::npos) << e.what();
    }
    EXPECT_THROW(asBool(Json(1), "x"), DecodingError);
    EXPECT_THROW(asInt64(Json(nullptr), "x"), DecodingError);
}

TEST(JsonTest, EnumCasesWithPayload) {
    EXPECT_EQ(encode(enumCase("int", 42)), R"({"int":{"_0":42}})");

    // Keys outside the given list do not count: "other" is passed over, which leaves one known key
    // and the payload "x".
    const Json value = parse(R"({"other":1,"string":{"_0":"x"}})");
    const auto decoded = decodeEnumCase(value, {"string", "int"});
    EXPECT_EQ(decoded.first, "string");
    EXPECT_EQ(*decoded.second, Json("x"));

    // Two known keys, no key at all, and only an unknown key each give a count of known keys other
    // than one, hence the same message.
    for (const char* text : {R"({"string":{"_0":"x"},"int":{"_0":1}})", R"({})", R"({"other":{"_0":1}})"}) {
        try {
            decodeEnumCase(parse(text), {"string", "int"});
            ADD_FAILURE() << text;
        } catch (const DecodingError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
    // Here the first two have exactly one known key but no "_0" payload under it, and the third is
    // not an object at all.
    for (const char* text : {R"({"int":{"0":1}})", R"({"int":5})", R"([1])"}) {
        EXPECT_THROW(decodeEnumCase(parse(text), {"string", "int"}), DecodingError) << text;
    }
}

}  // namespace
}  // namespace parlendo::json
