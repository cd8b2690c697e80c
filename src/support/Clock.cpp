/*
 * Reads the monotonic clock for uptime and the system clock for the date, both as fractional
 * seconds in a double.
 */
#include "support/Clock.h"

#include <chrono>
#include <ctime>

namespace parlendo {

double SystemClock::uptime() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

Date SystemClock::now() const {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // fromUnix moves the 1970-based count to the 2001 basis.
    return Date::fromUnix(std::chrono::duration<double>(since).count());
}

}  // namespace parlendo
