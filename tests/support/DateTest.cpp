#include "support/Date.h"

#include <gtest/gtest.h>

namespace parlendo {
namespace {

TEST(DateTest, WritesWholeSecondsInUtc) {
    struct Case {
        double reference;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "2001-01-01T00:00:00Z"},
        {0.999, "2001-01-01T00:00:00Z"},  // the fraction is dropped, never rounded up
        {-0.5, "2000-12-31T23:59:59Z"},
        {788918399.75, "2025-12-31T23:59:59Z"},
        {788918399.9999999, "2025-12-31T23:59:59Z"},  // a ten-millionth short of the new year
        {Date::kDistantPast, "0000-12-30T00:00:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iso8601WholeSeconds(Date{c.reference}), c.text) << c.reference;
    }
}

TEST(DateTest, ReadsTheWholeSecondFormAndRejectsFractionsUnlessAllowed) {
    EXPECT_EQ(parseIso8601("2001-01-01T00:00:01Z"), Date{1.0});
    EXPECT_EQ(parseIso8601("2001-01-01T02:00:00+02:00"), Date{0.0});
    EXPECT_EQ(parseIso8601("2000-12-31T23:00:00-01:00"), Date{0.0});
    EXPECT_FALSE(parseIso8601("2001-01-01T00:00:01.5Z"));
    EXPECT_EQ(parseIso8601("2001-01-01T00:00:01.5Z", true), Date{1.5});
    // Fractions come back as the nearest double, not with an error per digit or a round trip
    // through seconds since 1970.
    EXPECT_EQ(parseIso8601("2001-01-01T00:00:00.123Z", true), Date{0.123});
    EXPECT_EQ(parseIso8601("2001-01-01T00:00:00.987654321Z", true), Date{0.987654321});
    for (const char* bad :
         {"", "2001-01-01", "2001-01-01T00:00:00", "2001-02-29T00:00:00Z", "2001-01-01T24:00:00Z",
          "2001-01-01 00:00:00Z", "2001-01-01T00:00:00Zx", "2001-01-01T00:00:00.Z"}) {
        EXPECT_FALSE(parseIso8601(bad, true)) << bad;
    }
}

}  // namespace
}  // namespace parlendo
