#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parlendo {

// A point in time as seconds since 2001-01-01T00:00:00Z, the form stored values use.
// Kept as a double so that stored values round-trip exactly.
struct Date {
    double secondsSinceReference = 0.0;

    static constexpr double kUnixOffset = 978307200.0;  // 1970 -> 2001
    static constexpr double kDistantPast = -63114076800.0;

    static Date fromUnix(double unixSeconds) { return Date{unixSeconds - kUnixOffset}; }
    static Date distantPast() { return Date{kDistantPast}; }
    double unixSeconds() const { return secondsSinceReference + kUnixOffset; }

    auto operator<=>(const Date&) const = default;
};

// "yyyy-MM-ddTHH:mm:ssZ" in UTC; the fraction of a second is dropped (floor).
std::string iso8601WholeSeconds(Date date);

// Reads "yyyy-MM-ddTHH:mm:ss" followed by "Z" or "+HH:MM"/"-HH:MM".
// With allowFraction a ".d+" fraction may follow the seconds; without it a fraction fails.
// Returns nothing when the text does not have that form or names no valid date.
std::optional<Date> parseIso8601(std::string_view text, bool allowFraction = false);

}  // namespace parlendo
