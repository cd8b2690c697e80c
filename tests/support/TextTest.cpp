#include "support/Text.h"

#include "support/FoldedCase.h"

#include <unicode/uchar.h>

#include <gtest/gtest.h>

#include <random>

namespace parlendo::text {
namespace {

TEST(TextTest, CountsUserPerceivedCharacters) {
    struct Case {
        const char* text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"hello", 5},
        {"a\r\nb", 3},                // CR LF is one character
        {"\n\r", 2},                  // LF CR is two
        {"e\u0301", 1},               // combining accent
        {"caf\u00E9 cafe\u0301", 9},  // precomposed and decomposed alike
        {"👍🏽", 1},              // skin-tone modifier
        {"🇩🇪🇫🇷", 2},                  // two flags
        {"👨‍👩‍👧", 1},    // ZWJ family
        {"한국어", 3},
        {"\xFF\xFE", 2},  // invalid bytes count as U+FFFD each
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
    }
}

TEST(TextTest, TrimsTheTwoWhitespaceSets) {
    struct Case {
        const char* text;
        const char* bothSets;
        const char* spacesOnly;
    };
    const Case cases[] = {
        {"  a b \t", "a b", "a b"},
        {"\n\r\n a \n", "a", "\n\r\n a \n"},
        {"\u0085a\u2028\u2029", "a", "\u0085a\u2028\u2029"},  // NEL and separators are newlines
        {"\u00A0\u3000a\u2003", "a", "a"},                    // Zs beyond ASCII
        {"\u200Ba\uFEFF", "\u200Ba\uFEFF", "\u200Ba\uFEFF"},  // zero-width space and BOM stay
        {" \u0301a ", "\u0301a", "\u0301a"},                  // a leading combining mark stays
        {" \t\n ", "", "\n"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimWhitespaceAndNewlines(c.text), c.bothSets) << c.text;
        EXPECT_EQ(trimWhitespace(c.text), c.spacesOnly) << c.text;
    }
}

TEST(TextTest, WhitespaceAndNewlinesIsTheWhiteSpaceProperty) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(isWhitespaceOrNewline(c), u_isUWhiteSpace(static_cast<UChar32>(c)) != 0)
            << std::hex << static_cast<std::uint32_t>(c);
    }
    EXPECT_TRUE(isWhitespace(U'\t'));
    EXPECT_FALSE(isWhitespace(U'\n'));
    EXPECT_TRUE(isWhitespace(U'\u202F'));
}

TEST(TextTest, MapsCaseWithoutALocale) {
    EXPECT_EQ(uppercased("straße"), "STRASSE");
    EXPECT_EQ(lowercased("ΟΔΟΣ"), "οδος");  // final sigma
    EXPECT_EQ(lowercased("TITLE Iİ"), "title ii̇");
    EXPECT_EQ(uppercased("istanbul"), "ISTANBUL");
    EXPECT_EQ(lowercased("ÉCOLE"), "école");
}

TEST(TextTest, ContainsWithFullCaseFolding) {
    struct Case {
        const char* haystack;
        const char* needle;
        bool contains;
    };
    const Case cases[] = {
        {"Error: INVALID_TOKEN given", "invalid_token", true},
        {"Straße", "STRASSE", true},
        {"strasse", "straß", true},
        {"café", "CAFÉ", true},
        {"cafe", "café", false},  // diacritics still count
        {"abc", "abd", false},
        {"abc", "", false},
        {"", "a", false},
        // Runs of other characters folded amid ASCII ones.
        {"The STRASSE cafÉ IS open", "straße café is", true},
        {"\u212Aelvin scale", "KELVIN", true},  // the Kelvin sign folds to k
        {"a’B c", "A’b C", true},
        {"ab\xff"
         "CD",
         "b\xfe"
         "c",
         true},  // both invalid bytes read as the same replacement character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containsCaseInsensitive(c.haystack, c.needle), c.contains)
            << c.haystack << " / " << c.needle;
    }
    EXPECT_EQ(foldedCase("Straße ΣΑΣ ABC"), "strasse σασ abc");
    EXPECT_EQ(foldedCase(""), "");
    // Appended to what the buffer holds, which stays as it was.
    std::string buffer = "Kept \u00C9";
    appendFoldedCase("\u00C0B \u00DF", buffer);
    EXPECT_EQ(buffer, "Kept \u00C9\u00E0b ss");
}

TEST(TextTest, SplitsWordsOnWhitespaceClusters) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(wordSplit(""), Words{});
    EXPECT_EQ(wordSplit(" \r\n\t "), Words{});
    EXPECT_EQ(wordSplit("  one  two\r\nthree\u2028four\u00A0five "),
              (Words{"one", "two", "three", "four", "five"}));
    EXPECT_EQ(wordSplit("a\u200Bb"), Words{"a\u200Bb"});  // a zero-width space joins
    // A space followed by a combining mark is one cluster that starts with a space: a separator.
    EXPECT_EQ(wordSplit("x \u0301y"), (Words{"x", "y"}));
    EXPECT_EQ(wordSplit("👍🏽 ok"), (Words{"👍🏽", "ok"}));
    // Counted without being made, in ASCII texts and others alike.
    for (const char* text : {"", " \r\n\t ", "one", "  one  two\r\nthree\vfour\ffive ",
                             "  one  two\r\nthree\u2028four\u00A0five ", "x \u0301y", "a\u200Bb"})
        EXPECT_EQ(wordCount(text), wordSplit(text).size()) << text;
    // Texts made of the characters whose clusters join or break by a rule of their own: combining
    // marks, joiners, prepended signs, controls, line breaks, emoji modifiers, regional indicators,
    // Hangul jamo, a byte that is no character.
    const char* pieces[] = {"a",          " ",          "\r",     "\n",     "\t",     "\u0301",
                            "\u200D",     "\u0903",     "\u0600", "\u00A0", "\u2028", "\u0085",
                            "\x7F",       "\x01",       "\xff",   "\u00E9", "\u2019", "\U0001F44D",
                            "\U0001F3FD", "\U0001F1EB", "\u1100", "\u1161", "\u3000", "\u200B"};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 8);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        for (int count = length(random); count > 0; --count) text += pieces[piece(random)];
        ASSERT_EQ(wordCount(text), wordSplit(text).size()) << testing::PrintToString(text);
    }
}

TEST(TextTest, TruncatesByCodePointWithAnEllipsis) {
    const struct {
        const char* text;
        std::size_t limit;
        const char* expected;
    } cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "ab\u2026"},
        {"ab\u00e9", 3, "ab\u00e9"},  // more bytes than the limit, but three code points
        {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},  // never cut inside a code point
        {"\U0001F600\U0001F600", 1, "\u2026"},
        {"", 0, ""},
        {"a", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text::truncated(c.text, c.limit), c.expected) << c.text;
}

TEST(TextTest, NormalisesToNfc) {
    EXPECT_EQ(nfc("cafe\u0301"), "caf\u00E9");
    EXPECT_EQ(nfc("caf\u00E9"), "caf\u00E9");
    EXPECT_EQ(nfc("plain"), "plain");
    EXPECT_EQ(nfc("\u212B"), "\u00C5");  // Angstrom sign
}

TEST(TextTest, ValidatesAndConvertsUtf8) {
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8("é😀\xF4\x8F\xBF\xBF"));
    for (const char* bad : {"\x80", "\xC0\x80", "\xED\xB0\x80", "\xF5\x80\x80\x80", "a\xE2\x82"}) {
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
        EXPECT_FALSE(validUtf8(std::string_view(bad)));
    }
    const Bytes bytes{0x68, 0xC3, 0xA9};
    EXPECT_EQ(validUtf8(bytes), "hé");

    EXPECT_EQ(toUtf32("a\u00E9😀"), (std::u32string{U'a', U'\u00E9', U'\U0001F600'}));
    EXPECT_EQ(toUtf32("a\xFF"), (std::u32string{U'a', 0xFFFD}));
    EXPECT_EQ(toUtf8(std::u32string{U'a', U'\u00E9', U'\U0001F600'}), "a\u00E9😀");
    EXPECT_EQ(toUtf8(std::u32string{0xD800, 0x110000}), "\uFFFD\uFFFD");
}

TEST(TextTest, AlphanumericIsLettersMarksAndNumbers) {
    for (const char32_t c : {U'a', U'Z', U'7', U'é', U'\u0301', U'\u0663', U'\u00BD', U'日'}) {
        EXPECT_TRUE(isAlphanumeric(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
    for (const char32_t c : {U' ', U'_', U'-', U'.', U'😀', U'\u200B'}) {
        EXPECT_FALSE(isAlphanumeric(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
}

}  // namespace
}  // namespace parlendo::text
