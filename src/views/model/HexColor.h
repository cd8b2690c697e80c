#pragma once

#include <cstdint>
#include <string_view>

namespace parlendo {

// An sRGB colour with 8-bit channels.
struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    bool operator==(const Rgba&) const = default;
};

// A colour from hexadecimal text: RGB, RRGGBB or AARRGGBB after non-alphanumeric characters are
// trimmed from both ends (so "#FFFCFA" works); the digits are read as far as they go, an optional
// 0x prefix included. Any other length gives opaque black. Never fails.
Rgba colorFromHex(std::string_view text);

}  // namespace parlendo
