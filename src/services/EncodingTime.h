#pragma once

#include "support/Clock.h"

namespace parlendo {

// The time an upload spends converting samples while it is sent, read on the clock of whoever
// measures a latency around the upload, so that the latency can leave the encoding out. Measured
// on the transfer's thread while the caller waits in the request; read once the request is over.
class EncodingTime {
  public:
    explicit EncodingTime(const Clock& clock) : clock_(clock) {}
    EncodingTime(const EncodingTime&) = delete;
    EncodingTime& operator=(const EncodingTime&) = delete;

    // Runs convert and adds its duration.
    template <typename Convert>
    void measure(Convert&& convert) {
        const double started = clock_.uptime();
        convert();
        seconds_ += clock_.uptime() - started;
    }
    double seconds() const { return seconds_; }

  private:
    const Clock& clock_;
    double seconds_ = 0.0;
};

}  // namespace parlendo
