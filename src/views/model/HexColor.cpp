/*
 * Reads a colour in three steps: trim the ends, scan the digits into one number, then let the
 * length of the trimmed text decide how that number splits into channels. The scan may stop before
 * the end while the length still counts every character, so "12G" is taken as three digits of
 * value 0x12: red 0, green 17, blue 34.
 */
#include "views/model/HexColor.h"

#include <string>

#include "support/Text.h"

namespace parlendo {
namespace {

// Trims characters that are neither letters nor digits, in the Unicode sense.
std::string trimNonAlphanumeric(std::string_view text) {
    // Works on whole code points, so a multi-byte character is never cut; text without letters or
    // digits comes out empty.
    const std::u32string scalars = text::toUtf32(text);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && !text::isAlphanumeric(scalars[begin])) ++begin;
    while (end > begin && !text::isAlphanumeric(scalars[end - 1])) --end;
    return text::toUtf8(std::u32string_view(scalars).substr(begin, end - begin));
}

std::uint64_t scanHex(const std::string& text) {
    std::size_t position = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) position = 2;
    std::uint64_t value = 0;
    for (; position < text.size(); ++position) {
        const char c = text[position];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        // Ends at the first character that is no hex digit and keeps the value so far, 0 if there
        // was none.
        if (digit < 0) break;
        // The scanner saturates rather than wrapping; eight-digit colours never get near.
        if (value > (UINT64_MAX >> 4)) return UINT64_MAX;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace

Rgba colorFromHex(std::string_view input) {
    const std::string trimmed = trimNonAlphanumeric(input);
    const std::uint64_t value = scanHex(trimmed);
    const auto byte = [](std::uint64_t v) { return static_cast<std::uint8_t>(v & 0xff); };
    switch (text::graphemeCount(trimmed)) {
        case 3:
            // Times 17 doubles a digit: 8 becomes 136, which is 0x88, and F becomes 255.
            return {byte((value >> 8) * 17), byte(((value >> 4) & 15) * 17), byte((value & 15) * 17), 255};
        case 6: return {byte(value >> 16), byte(value >> 8), byte(value), 255};
        // The alpha comes first: "80FF0000" is red at alpha 128.
        case 8: return {byte(value >> 16), byte(value >> 8), byte(value), byte(value >> 24)};
        default: return {0, 0, 0, 255};
    }
}

}  // namespace parlendo
