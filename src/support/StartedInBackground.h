#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace parlendo {

// Work begun on a thread of its own when the object is made, so that the caller goes on at once,
// and whose result a later caller waits for, bounded. The destructor waits for the work to end.
// start must not throw.
template <class T>
class StartedInBackground {
  public:
    explicit StartedInBackground(std::function<T()> start)
        : thread_([this, start = std::move(start)] {
              T result = start();
              {
                  std::lock_guard lock(mutex_);
                  result_.emplace(std::move(result));
              }
              finished_.notify_all();
          }) {}
    ~StartedInBackground() { thread_.join(); }
    StartedInBackground(const StartedInBackground&) = delete;
    StartedInBackground& operator=(const StartedInBackground&) = delete;

    // The result once the work has ended, waiting for it at most bound; null when it has not
    // ended by then. The result lives as long as this object.
    T* waitFor(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        if (!finished_.wait_for(lock, bound, [this] { return result_.has_value(); })) return nullptr;
        return &*result_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable finished_;
    std::optional<T> result_;  // guarded by mutex_; set once
    std::thread thread_;       // last: it starts with every other member in place
};

}  // namespace parlendo
