/*
 * Runs jobs in posting order on one worker thread, whose state block is shared so that it can
 * outlive the queue object. post and close change the deque under the mutex and wake the worker,
 * which takes one job per pass and runs it unlocked, so a job may itself post. Destruction
 * discards waiting jobs, while close replaces them with one last job.
 */
#include "pipeline/PipelineQueue.h"

namespace parlendo {

PipelineQueue::PipelineQueue()
    : state_(std::make_shared<State>()), worker_([state = state_] { run(state); }) {}

PipelineQueue::~PipelineQueue() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->jobs);
    }
    state_->posted.notify_one();
    // A job may hold the last reference to the queue's owner; the worker cannot wait for itself.
    if (worker_.get_id() == std::this_thread::get_id()) {
        worker_.detach();
    } else {
        worker_.join();
    }
}

void PipelineQueue::post(Job job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping || state_->closed) return;
        state_->jobs.push_back(std::move(job));
    }
    state_->posted.notify_one();
}

void PipelineQueue::close(Job last) {
    // Outlives the lock, so the dropped jobs and their captures are destroyed with the mutex free.
    std::deque<Job> dropped;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping || state_->closed) return;
        state_->closed = true;
        dropped.swap(state_->jobs);
        state_->jobs.push_back(std::move(last));
    }
    state_->posted.notify_one();
}

bool PipelineQueue::waitUntilEnded(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_for(lock, limit, [&] { return state_->hasEnded; });
}

void PipelineQueue::run(const std::shared_ptr<State>& state) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(state->mutex);
            state->posted.wait(lock,
                               [&] { return state->stopping || state->closed || !state->jobs.empty(); });
            // After close the last job is still queued, so it runs first and the next pass ends
            // the loop; stopping ends it at once.
            if (state->stopping || state->jobs.empty()) break;
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // Nothing can be told from here; the jobs report their own failures.
        }
    }
    std::lock_guard lock(state->mutex);
    state->hasEnded = true;
    state->ended.notify_all();
}

}  // namespace parlendo
