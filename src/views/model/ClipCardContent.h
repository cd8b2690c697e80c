#pragma once

#include <optional>
#include <string>

#include "storage/TranscriptionEntry.h"
#include "support/Date.h"

namespace parlendo {

// What one clip card shows.
struct ClipCardContent {
    std::string preview;        // always the formatted text
    std::string displayedText;  // the raw transcript while the raw switch is on
    std::string formatLabel;
    std::string formatSymbol;
    std::string wordCount;      // "42w", of the displayed text
    std::string rawSwitchLabel;

    static ClipCardContent of(const TranscriptionEntry& entry, bool showRaw);
    // The time since the clip, as the card's details row says it ("5 min. ago").
    static std::string elapsedText(const Date& timestamp, const Date& now);
    // Seconds from now until elapsedText next reads differently: under a second while it counts
    // seconds, up to a day while it counts days. Nothing for a timestamp that is not a number.
    static std::optional<double> untilElapsedTextChanges(const Date& timestamp, const Date& now);
    // The first letter of every word upper case, the others lower case.
    static std::string capitalized(const std::string& text);
};

}  // namespace parlendo
