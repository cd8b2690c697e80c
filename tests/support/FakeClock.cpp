/*
 * Guards both readings with one mutex, so advance moves them in a single step and a thread that
 * reads either value never catches it half written.
 */
#include "support/FakeClock.h"

namespace parlendo {

double FakeClock::uptime() const {
    std::lock_guard lock(mutex_);
    return uptime_;
}

Date FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void FakeClock::setUptime(double seconds) {
    std::lock_guard lock(mutex_);
    uptime_ = seconds;
}

void FakeClock::setNow(Date now) {
    std::lock_guard lock(mutex_);
    now_ = now;
}

void FakeClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    uptime_ += seconds;
    now_.secondsSinceReference += seconds;
}

}  // namespace parlendo
