#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace parlendo {

// One piece of work run on a thread of its own, begun by start() or, failing that, by the first
// wait for its result; waits for the result are bounded. The destructor waits for the work to
// end. The work must not throw.
template <class T>
class BackgroundWork {
  public:
    explicit BackgroundWork(std::function<T()> work) : work_(std::move(work)) {}
    ~BackgroundWork() {
        if (thread_.joinable()) thread_.join();
    }
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Begins the work unless it has begun.
    void start() {
        std::lock_guard lock(mutex_);
        startLocked();
    }

    // The result once the work has ended, waiting for it at most bound; null when it has not
    // ended by then. The result lives as long as this object.
    T* waitFor(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        startLocked();
        if (!finished_.wait_for(lock, bound, [this] { return result_.has_value(); })) return nullptr;
        return &*result_;
    }

  private:
    void startLocked() {
        if (thread_.joinable()) return;
        thread_ = std::thread([this] {
            T result = work_();
            {
                std::lock_guard lock(mutex_);
                result_.emplace(std::move(result));
            }
            finished_.notify_all();
        });
    }

    const std::function<T()> work_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::optional<T> result_;  // guarded by mutex_; set once
    std::thread thread_;       // guarded by mutex_
};

}  // namespace parlendo
