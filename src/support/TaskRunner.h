#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace parlendo {

// A started piece of background work. Copies share the task. Dropping every handle cancels
// nothing; cancel() asks the task to stop and does not wait for it.
class TaskHandle {
public:
    TaskHandle() = default;
    void cancel() const;
    bool isCancelled() const;
    bool isFinished() const;
    explicit operator bool() const { return state_ != nullptr; }

private:
    friend class TaskRunner;
    struct State {
        std::stop_source stop;
        std::atomic<bool> finished{false};
    };
    explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// Starts work on worker threads, each with a stop token. The body must not throw; an escaping
// exception is caught and dropped. The destructor asks every unfinished task to stop and joins
// them all.
class TaskRunner {
public:
    using Body = std::function<void(std::stop_token)>;

    TaskRunner() = default;
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;
    ~TaskRunner();

    TaskHandle start(Body body);
    // Cancels every unfinished task and waits for all of them.
    void shutdown();

private:
    void reapFinishedLocked();

    struct Worker {
        std::shared_ptr<TaskHandle::State> state;
        std::thread thread;
    };
    std::mutex mutex_;
    std::vector<Worker> workers_;
    bool shutDown_ = false;
};

// Waits until the token is stopped or the duration has passed; true when stopped.
bool sleepFor(std::stop_token token, std::chrono::nanoseconds duration);

}  // namespace parlendo
