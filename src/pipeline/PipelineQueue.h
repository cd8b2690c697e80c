#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace parlendo {

// One worker thread that runs jobs one at a time in the order they were posted, so that the
// owner's start, stop and format calls reach the pipeline in the order they were made.
class PipelineQueue {
  public:
    using Job = std::function<void()>;

    PipelineQueue();
    // Drops the jobs that have not begun and waits for the running one (unless it is the caller).
    ~PipelineQueue();
    PipelineQueue(const PipelineQueue&) = delete;
    PipelineQueue& operator=(const PipelineQueue&) = delete;

    // Jobs must not throw; one that does is dropped with its exception.
    void post(Job job);
    // Drops the jobs that have not begun and refuses later ones; the worker ends after the running
    // job and then last. Only the first close counts.
    void close(Job last);
    // After close: waits up to limit for the worker to end; true when it has.
    bool waitUntilEnded(std::chrono::milliseconds limit);

  private:
    // Shared with the worker, which may outlive the queue when a job destroys it.
    struct State {
        std::mutex mutex;
        std::condition_variable posted;
        std::condition_variable ended;
        std::deque<Job> jobs;
        bool stopping = false;
        bool closed = false;
        bool hasEnded = false;
    };
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace parlendo
