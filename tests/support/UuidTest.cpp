/*
 * Pins down how ids are parsed, printed and made at random: text has to be 36 characters with
 * hyphens in their four places, and anything else gives an empty result.
 */
#include "support/Uuid.h"

#include <set>

#include <gtest/gtest.h>

namespace parlendo {
namespace {

TEST(UuidTest, ParsesOnlyTheCanonicalFormInEitherCase) {
    const auto lower = Uuid::parse("123e4567-e89b-12d3-a456-426614174000");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->upper(), "123E4567-E89B-12D3-A456-426614174000");
    EXPECT_EQ(lower->lower(), "123e4567-e89b-12d3-a456-426614174000");
    // Two digits make a byte, the high one first: the leading "12" becomes 0x12.
    EXPECT_EQ(lower->bytes()[0], 0x12);
    EXPECT_EQ(lower->bytes()[15], 0x00);
    EXPECT_EQ(Uuid::parse("123E4567-E89B-12D3-A456-426614174000"), lower);
    EXPECT_EQ(Uuid::parse("123e4567-E89B-12d3-A456-426614174000"), lower);

    for (const char* bad : {
             "",
             "123e4567e89b12d3a456426614174000",        // no hyphens
             "{123e4567-e89b-12d3-a456-426614174000}",  // braces
             "urn:uuid:123e4567-e89b-12d3-a456-426614174000",
             " 123e4567-e89b-12d3-a456-426614174000",  // surrounding space
             "123e4567-e89b-12d3-a456-426614174000 ",
             "123e4567-e89b-12d3-a456-42661417400",    // short
             "123e4567-e89b-12d3-a456-4266141740000",  // long
             "123e4567-e89b-12d3-a456_426614174000",   // wrong separator
             "123e4567-e89b-12d3-a4560426614174000-",  // hyphen misplaced
             "g23e4567-e89b-12d3-a456-426614174000",   // not hex
             "+23e4567-e89b-12d3-a456-426614174000",
         }) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
    // The explicit length keeps the trailing NUL in the view: 35 characters and the NUL make 36,
    // so the length is right and the last digit has to be refused for what it is.
    EXPECT_FALSE(Uuid::parse(std::string_view("123e4567-e89b-12d3-a456-42661417400\0", 36)));
}

TEST(UuidTest, RandomIdsAreVersion4AndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 100; ++i) {
        const Uuid id = Uuid::random();
        // The high half of byte 6 is the version; the top two bits of byte 8 are the variant,
        // binary 10.
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
        EXPECT_EQ(Uuid::parse(id.upper()), id);
        seen.insert(id);
    }
    // The set drops duplicates, so a full count means no id came twice.
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(Uuid().upper(), "00000000-0000-0000-0000-000000000000");
}

}  // namespace
}  // namespace parlendo
