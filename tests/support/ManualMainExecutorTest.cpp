/*
 * Exercises the executor from both sides: the creating thread drains the queue under virtual time,
 * while workers block in runAndWait until it does. The ordering tests never sleep; they move time
 * with advanceBy and compare a log of what ran. Where a worker takes part, its wait has to be
 * ended before the join, or the test would hang.
 */
#include "support/ManualMainExecutor.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace parlendo {
namespace {

using namespace std::chrono_literals;

TEST(ManualMainExecutorTest, RunsJobsInDueTimeOrderFifoAmongEqualTimes) {
    ManualMainExecutor main;
    std::vector<std::string> ran;
    main.postAfter(1500ms, [&] { ran.push_back("reset"); });
    main.postAfter(200ms, [&] { ran.push_back("restore-a"); });
    main.post([&] { ran.push_back("now"); });
    main.postAfter(200ms, [&] { ran.push_back("restore-b"); });

    EXPECT_EQ(main.runPending(), 1u);
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));

    // Stops 1 ms short of the last job, so both 200 ms jobs run and "reset" does not. The further
    // 1 ms shows that a job due exactly at the target runs.
    main.advanceBy(1499ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "restore-a", "restore-b"}));
    EXPECT_EQ(main.elapsed(), 1499ms);
    main.advanceBy(1ms);
    EXPECT_EQ(ran.back(), "reset");
    EXPECT_EQ(main.pendingCount(), 0u);
}

TEST(ManualMainExecutorTest, JobsPostedByJobsCountFromTheirOwnTime) {
    ManualMainExecutor main;
    std::vector<std::chrono::milliseconds> times;
    // The outer job runs at 100 ms, so its delayed job falls due at 200 ms and its immediate one
    // at 100 ms. The immediate one therefore runs first although it is posted second.
    main.postAfter(100ms, [&] {
        times.push_back(main.elapsed());
        main.postAfter(100ms, [&] { times.push_back(main.elapsed()); });
        main.post([&] { times.push_back(main.elapsed()); });
    });
    main.advanceBy(1s);
    EXPECT_EQ(times, (std::vector<std::chrono::milliseconds>{100ms, 100ms, 200ms}));
    EXPECT_EQ(main.elapsed(), 1s);
}

TEST(ManualMainExecutorTest, RunAndWaitRunsInlineOnTheMainThread) {
    ManualMainExecutor main;
    bool ran = false;
    // Queuing the job here would deadlock, as the waiting thread is the one that drains the queue.
    main.runAndWait([&] { ran = main.isMainThread(); });
    EXPECT_TRUE(ran);
    EXPECT_EQ(main.pendingCount(), 0u);
}

TEST(ManualMainExecutorTest, RunAndWaitFromAWorkerBlocksUntilTheMainThreadPumps) {
    ManualMainExecutor main;
    std::vector<std::string> order;
    std::promise<void> finished;
    std::thread worker([&] {
        EXPECT_FALSE(main.isMainThread());
        main.runAndWait([&] {
            EXPECT_TRUE(main.isMainThread());
            order.push_back("on main");
        });
        order.push_back("worker resumed");
        try {
            // The exception is thrown on the main thread, carried by the promise and rethrown in
            // the worker.
            main.runAndWait([] { throw std::runtime_error("from main"); });
        } catch (const std::runtime_error& e) {
            order.push_back(e.what());
        }
        finished.set_value();
    });
    // Pumps before joining, because the worker cannot end until this thread has run both of its
    // jobs.
    EXPECT_TRUE(main.pumpUntilReady(finished.get_future()));
    worker.join();
    EXPECT_EQ(order, (std::vector<std::string>{"on main", "worker resumed", "from main"}));
}

TEST(ManualMainExecutorTest, PumpUntilGivesUpAtTheLimit) {
    ManualMainExecutor main;
    int ran = 0;
    main.post([&] { ++ran; });
    main.postAfter(1ms, [&] { ++ran; });  // not due: pumping never moves virtual time
    EXPECT_FALSE(main.pumpUntil([] { return false; }, 20ms));
    EXPECT_EQ(ran, 1);
}

TEST(ManualMainExecutorTest, AWaitingWorkerIsReleasedWhenTheExecutorGoes) {
    auto main = std::make_unique<ManualMainExecutor>();
    std::promise<bool> broken;
    std::thread worker([&] {
        try {
            main->runAndWait([] {});
            broken.set_value(false);
        } catch (const std::future_error&) {
            broken.set_value(true);
        }
    });
    while (main->pendingCount() == 0) std::this_thread::yield();
    // The queued job shows that the worker has posted. Destroying the executor drops that job and
    // with it the promise, which ends the wait with std::future_error.
    main.reset();
    worker.join();
    EXPECT_TRUE(broken.get_future().get());
}

}  // namespace
}  // namespace parlendo
