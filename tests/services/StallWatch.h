#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

namespace parlendo {

// Counts the requests the server has taken and will never answer, read from its log, so that a
// test knows when such a request is in flight.
class StallWatch {
  public:
    void note(std::string_view line) {
        if (line.find(" -> stalled") == std::string_view::npos) return;
        std::lock_guard lock(mutex_);
        ++stalls_;
        changed_.notify_all();
    }
    [[nodiscard]] bool waitFor(int stalls, std::chrono::steady_clock::duration bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return stalls_ >= stalls; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int stalls_ = 0;
};

}  // namespace parlendo
