/*
 * Checks how tasks start, stop and end, as seen through their handles and stop tokens. Cancelling
 * is a request that sleepFor notices; shutdown, which the destructor also performs, requests a
 * stop and then joins. The sleeps last an hour, so these tests end promptly only if the stop wakes
 * them.
 */
#include "support/TaskRunner.h"

#include <future>
#include <stdexcept>

#include <gtest/gtest.h>

namespace parlendo {
namespace {

using namespace std::chrono_literals;

TEST(TaskRunnerTest, CancelStopsASleepingTaskWithoutJoiningIt) {
    TaskRunner runner;
    std::promise<bool> woke;
    const TaskHandle handle =
        runner.start([&](std::stop_token token) { woke.set_value(sleepFor(token, 1h)); });
    EXPECT_FALSE(handle.isCancelled());
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_TRUE(woke.get_future().get());  // woken by the stop, not by the hour passing
    // The promise is set while the task is still running, so isFinished is certain only once
    // shutdown has joined it.
    runner.shutdown();
    EXPECT_TRUE(handle.isFinished());
}

TEST(TaskRunnerTest, DroppingAHandleCancelsNothing) {
    TaskRunner runner;
    std::promise<void> release;
    std::promise<bool> stopped;
    {
        // The task reads its token only after the handle is gone, so a handle that cancelled on
        // destruction would show up as true.
        const TaskHandle dropped = runner.start([&](std::stop_token token) {
            release.get_future().wait();
            stopped.set_value(token.stop_requested());
        });
    }
    release.set_value();
    EXPECT_FALSE(stopped.get_future().get());
}

TEST(TaskRunnerTest, ShutdownCancelsAndJoinsEveryTask) {
    // The counter and the handles are declared outside the block because they have to outlive the
    // runner and its tasks.
    std::atomic<int> ended{0};
    std::vector<TaskHandle> handles;
    {
        TaskRunner runner;
        for (int i = 0; i < 4; ++i) {
            handles.push_back(runner.start([&](std::stop_token token) {
                sleepFor(token, 1h);
                ++ended;
            }));
        }
    }  // the destructor shuts down
    EXPECT_EQ(ended, 4);
    for (const auto& handle : handles) {
        EXPECT_TRUE(handle.isCancelled());
        EXPECT_TRUE(handle.isFinished());
    }
}

TEST(TaskRunnerTest, EveryTaskStartedBeforeTheShutdownRuns) {
    std::atomic<int> ran{0};
    std::vector<TaskHandle> handles;
    {
        TaskRunner runner;
        // Shutdown may come before some threads have begun, yet each accepted task still has to
        // run its body once.
        for (int i = 0; i < 20; ++i) handles.push_back(runner.start([&](std::stop_token) { ++ran; }));
    }  // most are still waiting for their threads as the destructor shuts down
    EXPECT_EQ(ran, 20);
    for (const auto& handle : handles) EXPECT_TRUE(handle.isFinished());
}

TEST(TaskRunnerTest, AnEscapingExceptionIsDroppedAndFinishesTheTask) {
    TaskRunner runner;
    // An exception that leaves a thread's function ends the process through std::terminate, so the
    // runner has to catch it first.
    const TaskHandle failing = runner.start([](std::stop_token) { throw std::runtime_error("boom"); });
    runner.shutdown();
    EXPECT_TRUE(failing.isFinished());
}

TEST(TaskRunnerTest, StartsNothingAfterShutdown) {
    TaskRunner runner;
    runner.shutdown();
    bool ran = false;
    // A refused start still returns a handle that can be queried, already cancelled and finished,
    // whereas a default-constructed one tests false.
    const TaskHandle handle = runner.start([&](std::stop_token) { ran = true; });
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_TRUE(handle.isFinished());
    EXPECT_FALSE(ran);
    EXPECT_FALSE(TaskHandle());
}

TEST(TaskRunnerTest, FinishedWorkersAreReapedWhileOthersKeepRunning) {
    TaskRunner runner;
    const TaskHandle longRunning = runner.start([](std::stop_token token) { sleepFor(token, 1h); });
    // Starts short tasks one after another, so finished workers pile up beside one that has to
    // stay untouched.
    for (int i = 0; i < 50; ++i) {
        std::promise<void> done;
        runner.start([&](std::stop_token) { done.set_value(); });
        done.get_future().wait();
    }
    EXPECT_FALSE(longRunning.isFinished());
    longRunning.cancel();
    runner.shutdown();
    EXPECT_TRUE(longRunning.isFinished());
}

TEST(TaskRunnerTest, SleepForReturnsFalseWhenTheTimePasses) {
    std::stop_source source;
    EXPECT_FALSE(sleepFor(source.get_token(), 1ms));
    // A stop requested beforehand makes even the hour-long sleep return true at once.
    source.request_stop();
    EXPECT_TRUE(sleepFor(source.get_token(), 1h));
}

}  // namespace
}  // namespace parlendo
