#pragma once

#include <chrono>
#include <functional>

namespace parlendo {

// Somewhere to run work later. Jobs run one at a time, in the order posted.
class Executor {
public:
    using Job = std::function<void()>;
    virtual ~Executor() = default;
    virtual void post(Job job) = 0;
};

// The main thread, where all interface state lives. The app uses a Qt implementation, tests a
// manual one with virtual time.
class MainExecutor : public Executor {
public:
    // Runs job after delay; jobs due at the same time run in the order posted.
    virtual void postAfter(std::chrono::milliseconds delay, Job job) = 0;
    // Runs job on the main thread and returns when it has run: inline when already on the main
    // thread, otherwise posted and waited for. Exceptions of job reach the caller.
    virtual void runAndWait(const Job& job) = 0;
    virtual bool isMainThread() const = 0;
};

}  // namespace parlendo
