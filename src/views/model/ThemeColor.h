#pragma once

#include <cstdint>
#include <string>

namespace parlendo {

// The palette entries a presenter can ask for; the style maps each to its colour.
enum class ThemeColor : std::uint8_t { cream, blush, cocoa, taupe, pink, rose, raspberry, systemRed };

// A text and the colour it is drawn in.
struct StatusLine {
    std::string text;
    ThemeColor color = ThemeColor::taupe;
    bool operator==(const StatusLine&) const = default;
};

}  // namespace parlendo
