#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace parlendo {

// Whole milliseconds of a duration in seconds, truncated toward zero; saturated at the limits of
// the type, and 0 for a value that is not a number.
inline std::int64_t wholeMilliseconds(double seconds) {
    const double milliseconds = std::trunc(seconds * 1000.0);
    if (std::isnan(milliseconds)) return 0;
    // 2^63 as a double; every double below it converts exactly.
    constexpr double kLimit = 9223372036854775808.0;
    if (milliseconds >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (milliseconds < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(milliseconds);
}

// The latency between two uptime readings in seconds.
inline std::int64_t latencyMilliseconds(double startUptime, double endUptime) {
    return wholeMilliseconds(endUptime - startUptime);
}

}  // namespace parlendo
