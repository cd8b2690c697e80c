#pragma once

#include "support/Date.h"

namespace parlendo {

// Time sources: uptime (monotonic seconds since boot, as ProcessInfo.systemUptime) and wall time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double uptime() const = 0;
    virtual Date now() const = 0;
};

// CLOCK_MONOTONIC and the system wall clock.
class SystemClock final : public Clock {
public:
    double uptime() const override;
    Date now() const override;
};

}  // namespace parlendo
