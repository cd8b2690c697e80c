#include "views/model/ClipCardContent.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "formats/FormatCatalog.h"
#include "support/Text.h"

namespace parlendo {

std::string ClipCardContent::capitalized(const std::string& text) {
    // Every card asks, most of them for an ASCII name.
    if (text::isAscii(text)) {
        std::string result = text;
        bool atWordStart = true;
        for (char& c : result) {
            if (text::isAsciiWhitespace(c)) {
                atWordStart = true;
                continue;
            }
            if (c >= 'a' && c <= 'z' && atWordStart) c = static_cast<char>(c - 'a' + 'A');
            if (c >= 'A' && c <= 'Z' && !atWordStart) c = static_cast<char>(c - 'A' + 'a');
            atWordStart = false;
        }
        return result;
    }
    const std::u32string scalars = text::toUtf32(text);
    std::string result;
    bool atWordStart = true;
    for (const char32_t scalar : scalars) {
        const std::string one = text::toUtf8(std::u32string_view(&scalar, 1));
        if (text::isWhitespaceOrNewline(scalar)) {
            result += one;
            atWordStart = true;
            continue;
        }
        result += atWordStart ? text::uppercased(one) : text::lowercased(one);
        atWordStart = false;
    }
    return result;
}

std::string ClipCardContent::elapsedText(const Date& timestamp, const Date& now) {
    const double elapsed = now.secondsSinceReference - timestamp.secondsSinceReference;
    // A clip from a clock set ahead is "now" rather than in the future.
    const long long seconds =
        std::isfinite(elapsed) && elapsed > 0 ? static_cast<long long>(std::min(elapsed, 1e15)) : 0;
    if (seconds < 60) return fmt::format("{} sec. ago", seconds);
    if (seconds < 3600) return fmt::format("{} min. ago", seconds / 60);
    if (seconds < 86400) return fmt::format("{} hr. ago", seconds / 3600);
    const long long days = seconds / 86400;
    return fmt::format("{} {} ago", days, days == 1 ? "day" : "days");
}

std::optional<double> ClipCardContent::untilElapsedTextChanges(const Date& timestamp, const Date& now) {
    const double elapsed = now.secondsSinceReference - timestamp.secondsSinceReference;
    if (!std::isfinite(elapsed)) return std::nullopt;
    // The text counts whole units of the largest unit that fits; it changes when the next whole
    // unit is reached. A clip from ahead of the clock reads "0 sec. ago" until a second has passed.
    const double unit = elapsed < 60 ? 1 : elapsed < 3600 ? 60 : elapsed < 86400 ? 3600 : 86400;
    const double next = elapsed < 0 ? 1 : (std::floor(elapsed / unit) + 1) * unit;
    return next - elapsed;
}

ClipCardContent ClipCardContent::of(const TranscriptionEntry& entry, bool showRaw) {
    ClipCardContent content;
    content.preview = entry.formattedText;
    content.displayedText = showRaw ? entry.rawText : entry.formattedText;
    content.formatLabel = entry.formatName ? *entry.formatName : capitalized(entry.formatId);
    content.formatSymbol = std::string(FormatCatalog::iconName(entry.formatId));
    content.wordCount = fmt::format("{}w", text::wordCount(content.displayedText));
    content.rawSwitchLabel = showRaw ? "Formatted" : "Raw";
    return content;
}

}  // namespace parlendo
