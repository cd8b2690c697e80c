#pragma once

#include <mutex>

#include "support/Clock.h"

namespace parlendo {

// A clock that moves only when told. Uptime starts well above the 5 s the log's first settings
// read relies on; the wall clock starts at 2025-01-01T00:00:00Z. Safe to read from any thread.
class FakeClock final : public Clock {
  public:
    static constexpr double kInitialUptime = 1000.0;
    static constexpr Date kInitialNow{757382400.0};

    double uptime() const override;
    Date now() const override;

    void setUptime(double seconds);
    void setNow(Date now);
    // Moves uptime and wall time forward together.
    void advance(double seconds);

  private:
    mutable std::mutex mutex_;
    double uptime_ = kInitialUptime;
    Date now_ = kInitialNow;
};

}  // namespace parlendo
