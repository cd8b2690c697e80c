#include "support/TaskRunner.h"

#include <algorithm>
#include <condition_variable>
#include <iterator>

namespace parlendo {

void TaskHandle::cancel() const {
    if (state_) state_->stop.request_stop();
}

bool TaskHandle::isCancelled() const {
    return state_ && state_->stop.stop_requested();
}

bool TaskHandle::isFinished() const {
    return state_ && state_->finished.load();
}

TaskRunner::TaskRunner() : maker_([this] { makeWorkers(); }) {}

TaskRunner::~TaskRunner() {
    shutdown();
}

TaskHandle TaskRunner::start(Body body) {
    auto state = std::make_shared<TaskHandle::State>();
    std::lock_guard lock(mutex_);
    if (shutDown_) {
        // Nothing starts once the runner has shut down; the task counts as cancelled and done.
        state->stop.request_stop();
        state->finished = true;
        return TaskHandle(state);
    }
    pending_.push_back(Pending{state, std::move(body)});
    pendingChanged_.notify_one();
    return TaskHandle(std::move(state));
}

void TaskRunner::makeWorkers() {
    std::unique_lock lock(mutex_);
    for (;;) {
        pendingChanged_.wait(lock, [this] { return shutDown_ || !pending_.empty(); });
        // At a shutdown every task already started is still made, so that its body runs.
        if (pending_.empty()) return;
        Pending next = std::move(pending_.front());
        pending_.pop_front();
        std::vector<Worker> finished = takeFinishedLocked();
        lock.unlock();
        // The bodies have returned; only the threads' exits remain, waited for outside the lock.
        for (Worker& worker : finished) worker.thread.join();
        std::thread thread([state = next.state, body = std::move(next.body)] {
            try {
                body(state->stop.get_token());
            } catch (...) {
                // A task's failure is its own business; it must not take the process down.
            }
            state->finished = true;
        });
        lock.lock();
        workers_.push_back(Worker{std::move(next.state), std::move(thread)});
    }
}

void TaskRunner::shutdown() {
    std::lock_guard shuttingDown(shutdownMutex_);
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        for (Pending& pending : pending_) pending.state->stop.request_stop();
        pendingChanged_.notify_one();
    }
    if (maker_.joinable()) maker_.join();
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) {
        if (!worker.state->finished) worker.state->stop.request_stop();
    }
    for (auto& worker : workers) {
        if (worker.thread.get_id() == std::this_thread::get_id()) {
            // Shut down from inside one of its own tasks: that task ends by itself.
            worker.thread.detach();
        } else {
            worker.thread.join();
        }
    }
}

std::vector<TaskRunner::Worker> TaskRunner::takeFinishedLocked() {
    const auto firstFinished = std::partition(workers_.begin(), workers_.end(),
                                              [](const Worker& worker) { return !worker.state->finished; });
    std::vector<Worker> finished(std::make_move_iterator(firstFinished),
                                 std::make_move_iterator(workers_.end()));
    workers_.erase(firstFinished, workers_.end());
    return finished;
}

bool sleepFor(std::stop_token token, std::chrono::nanoseconds duration) {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    wakeUp.wait_for(lock, token, duration, [] { return false; });
    return token.stop_requested();
}

}  // namespace parlendo
