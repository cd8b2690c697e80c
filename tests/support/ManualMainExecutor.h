#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "support/Executor.h"

namespace parlendo {

// The main thread of a test: jobs wait in a queue with virtual due times until the test drains
// them. The thread that creates it is the main thread. Jobs may be posted from any thread.
class ManualMainExecutor final : public MainExecutor {
  public:
    ManualMainExecutor() = default;
    ~ManualMainExecutor() override;
    ManualMainExecutor(const ManualMainExecutor&) = delete;
    ManualMainExecutor& operator=(const ManualMainExecutor&) = delete;

    void post(Job job) override;
    void postAfter(std::chrono::milliseconds delay, Job job) override;
    // From another thread this blocks until the main thread pumps the job; if the executor is
    // destroyed first the wait ends with std::future_error (broken promise).
    void runAndWait(const Job& job) override;
    bool isMainThread() const override;

    // Runs every job due at the current virtual time, including the due jobs they post.
    // Returns how many ran.
    std::size_t runPending();
    // Moves virtual time forward, running each job as its time comes: in due-time order, in
    // posting order among equal times.
    void advanceBy(std::chrono::milliseconds delay);
    // Pumps due jobs until the predicate holds. The real-time limit only guards against a hung
    // test: past it the answer is false.
    bool pumpUntil(const std::function<bool()>& predicate,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));
    template <typename Future>
    bool pumpUntilReady(const Future& future, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return pumpUntil(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, limit);
    }

    // Virtual time since creation.
    std::chrono::milliseconds elapsed() const;
    std::size_t pendingCount() const;

  private:
    // Takes the first job due at or before the limit, moving virtual time to its due time, and
    // runs it. False when no job is due.
    bool runNextDue(std::chrono::milliseconds limit);

    using Key = std::pair<std::chrono::milliseconds, std::uint64_t>;  // due time, posting order
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::map<Key, Job> queue_;
    std::chrono::milliseconds now_{0};
    std::uint64_t nextSequence_ = 0;
    const std::thread::id mainThread_ = std::this_thread::get_id();
};

}  // namespace parlendo
