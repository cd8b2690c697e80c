/*
 * Checks that infoPlistString trims a text value, and gives nothing for a key that is missing,
 * blank, not text or still holding a placeholder.
 */
#include <gtest/gtest.h>

#include "platform/InfoPlistString.h"

namespace parlendo {
namespace {

TEST(InfoPlistStringTest, UsesTrimmedTextAndIgnoresPlaceholders) {
    const AppInfo info(PropertyDictionary{
        {"Key", " pk_live_abc \n"},
        {"Tabbed", "\tpk_test_x\r\n"},
        {"Unexpanded", "$(CLERK_PUBLISHABLE_KEY)"},
        {"PaddedUnexpanded", "  $(KEY)"},
        {"Placeholder", "pk_replace_me"},
        {"MixedCasePlaceholder", "pk_test_RePlAcE"},
        {"Blank", " \t"},
        {"Empty", ""},
        {"Number", 5},
        {"Flag", true},
    });
    EXPECT_EQ(infoPlistString(info, "Key"), "pk_live_abc");
    EXPECT_EQ(infoPlistString(info, "Tabbed"), "pk_test_x");
    // Leading spaces and mixed letter case must not hide a placeholder, and 5 and true are not
    // turned into text.
    for (const char* key : {"Unexpanded", "PaddedUnexpanded", "Placeholder", "MixedCasePlaceholder", "Blank",
                            "Empty", "Number", "Flag", "Missing"}) {
        EXPECT_EQ(infoPlistString(info, key), std::nullopt) << key;
    }
}

}  // namespace
}  // namespace parlendo
