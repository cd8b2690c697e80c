/*
 * Checks how text of three, six or eight hex digits becomes a colour, and what other input gives.
 */
#include <gtest/gtest.h>

#include "views/model/HexColor.h"

namespace parlendo {
namespace {

// Three digits are doubled, so F80 gives FF, 88, 00; eight put alpha first, so 80FF0000 has alpha
// 128. Reading stops at a bad digit: 12G456 yields 0x12, hence blue 18.
TEST(HexColorTest, ReadsTheThreeLengthsAndFallsBackToOpaqueBlack) {
    const struct {
        const char* text;
        Rgba expected;
    } cases[] = {
        {"FFFCFA", {255, 252, 250, 255}},  {"#FFFCFA", {255, 252, 250, 255}},
        {"  FFFCFA  ", {255, 252, 250, 255}}, {"FFFCFA#", {255, 252, 250, 255}},
        {"FFF", {255, 255, 255, 255}},     {"000", {0, 0, 0, 255}},
        {"F80", {255, 136, 0, 255}},       {"80FF0000", {255, 0, 0, 128}},
        {"FF00FF00", {0, 255, 0, 255}},    {"", {0, 0, 0, 255}},
        {"#", {0, 0, 0, 255}},             {"F", {0, 0, 0, 255}},
        {"FFFF", {0, 0, 0, 255}},          {"FFFFFFFFF", {0, 0, 0, 255}},
        {"GGGGGG", {0, 0, 0, 255}},        {"12G456", {0, 0, 18, 255}},
        {"0xFFFF", {0, 255, 255, 255}},    {"FF FF FF", {0, 0, 255, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(colorFromHex(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace parlendo
