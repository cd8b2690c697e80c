#include "support/ManualMainExecutor.h"

#include <algorithm>
#include <memory>

namespace parlendo {

void ManualMainExecutor::post(Job job) {
    postAfter(std::chrono::milliseconds(0), std::move(job));
}

ManualMainExecutor::~ManualMainExecutor() {
    std::map<Key, Job> dropped;
    {
        // Waits for posts in progress, then breaks the promises of waiting workers.
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
    }
}

void ManualMainExecutor::postAfter(std::chrono::milliseconds delay, Job job) {
    std::lock_guard lock(mutex_);
    const auto due = now_ + std::max(delay, std::chrono::milliseconds(0));
    queue_.emplace(Key{due, nextSequence_++}, std::move(job));
    // Under the lock, so the executor cannot be destroyed half-way through a post.
    posted_.notify_all();
}

void ManualMainExecutor::runAndWait(const Job& job) {
    if (isMainThread()) {
        job();
        return;
    }
    // The queued job holds the only reference to the promise, so dropping the job unqueued
    // breaks the promise and releases this thread.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    post([&job, done = std::move(done)] {
        try {
            job();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    finished.get();
}

bool ManualMainExecutor::isMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

std::size_t ManualMainExecutor::runPending() {
    std::size_t ran = 0;
    while (runNextDue(elapsed())) ++ran;
    return ran;
}

void ManualMainExecutor::advanceBy(std::chrono::milliseconds delay) {
    const auto target = elapsed() + std::max(delay, std::chrono::milliseconds(0));
    while (runNextDue(target)) {
    }
    std::lock_guard lock(mutex_);
    now_ = target;
}

bool ManualMainExecutor::pumpUntil(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        runPending();
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Wakes for a new due job, or after a moment to look at the predicate again: workers
        // may make it true without posting anything.
        std::unique_lock lock(mutex_);
        posted_.wait_for(lock, std::chrono::milliseconds(1),
                         [this] { return !queue_.empty() && queue_.begin()->first.first <= now_; });
    }
}

std::chrono::milliseconds ManualMainExecutor::elapsed() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualMainExecutor::pendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool ManualMainExecutor::runNextDue(std::chrono::milliseconds limit) {
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty() || queue_.begin()->first.first > limit) return false;
        auto entry = queue_.extract(queue_.begin());
        now_ = std::max(now_, entry.key().first);
        job = std::move(entry.mapped());
    }
    job();
    return true;
}

}  // namespace parlendo
