#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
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
//
// start() hands the work to a thread of the runner's own, which makes the worker: making a thread
// waits for any library being loaded meanwhile (the C library's lock of thread-local storage, held
// through a dlopen), tens of milliseconds at the program's start, and the caller is often the main
// thread.
class TaskRunner {
public:
    using Body = std::function<void(std::stop_token)>;

    TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;
    ~TaskRunner();

    TaskHandle start(Body body);
    // Cancels every unfinished task and waits for all of them. A task started before it still
    // runs, asked to stop.
    void shutdown();

private:
    struct Pending {
        std::shared_ptr<TaskHandle::State> state;
        Body body;
    };
    struct Worker {
        std::shared_ptr<TaskHandle::State> state;
        std::thread thread;
    };

    void makeWorkers();
    // Moves the workers whose bodies have returned out of workers_.
    std::vector<Worker> takeFinishedLocked();

    std::mutex shutdownMutex_;  // one shutdown at a time joins the threads
    std::mutex mutex_;
    std::condition_variable pendingChanged_;
    std::deque<Pending> pending_;
    std::vector<Worker> workers_;
    bool shutDown_ = false;
    std::thread maker_;  // last: started once the fields above exist
};

// Waits until the token is stopped or the duration has passed; true when stopped.
bool sleepFor(std::stop_token token, std::chrono::nanoseconds duration);

}  // namespace parlendo
