/*
 * Checks that a post hands the callbacks registered under its name to each observer's own
 * executor. The manual executor leaves a gap between posting and running, in which a test can
 * remove the observer or destroy the centre; the inline one runs callbacks inside post itself.
 */
#include "support/NotificationCenter.h"

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/InlineExecutor.h"
#include "support/ManualMainExecutor.h"

namespace parlendo {
namespace {

TEST(NotificationCenterTest, DeliversOnTheObserversExecutor) {
    ManualMainExecutor main;
    NotificationCenter center;
    int changes = 0;
    int others = 0;
    bool onMain = false;
    center.addObserver("SharedAuthStateDidChange", main, [&] {
        ++changes;
        onMain = main.isMainThread();
    });
    center.addObserver("Other", main, [&] { ++others; });

    std::thread poster([&] { center.post("SharedAuthStateDidChange"); });
    poster.join();
    EXPECT_EQ(changes, 0);  // nothing runs until the main thread pumps
    main.runPending();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(others, 0);

    // Posts are not merged: two more of them bring the count from 1 to 3.
    center.post("SharedAuthStateDidChange");
    center.post("SharedAuthStateDidChange");
    main.runPending();
    EXPECT_EQ(changes, 3);
}

TEST(NotificationCenterTest, ARemovedObserverIsNotCalledEvenForEarlierPosts) {
    ManualMainExecutor main;
    NotificationCenter center;
    int calls = 0;
    const auto token = center.addObserver("n", main, [&] { ++calls; });
    center.post("n");
    center.removeObserver(token);
    main.runPending();
    EXPECT_EQ(calls, 0);
    center.post("n");
    // With no observer left, a post queues no job at all.
    EXPECT_EQ(main.pendingCount(), 0u);
}

TEST(NotificationCenterTest, ObserversMayChangeRegistrationsWhileRunning) {
    InlineExecutor inlineExecutor;
    NotificationCenter center;
    int first = 0;
    int added = 0;
    // Declared before the registration so that the callback can capture it; the token is assigned
    // before the first post reads it.
    NotificationCenter::Token self = 0;
    self = center.addObserver("n", inlineExecutor, [&] {
        ++first;
        center.removeObserver(self);
        center.addObserver("m", inlineExecutor, [&] { ++added; });
        center.post("m");
    });
    // The callback re-enters the centre from within this post, which would deadlock if a
    // non-recursive lock were held during the call.
    center.post("n");
    center.post("n");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(added, 1);
}

TEST(NotificationCenterTest, JobsOutlivingTheCentreDoNothing) {
    ManualMainExecutor main;
    int calls = 0;
    {
        NotificationCenter center;
        center.addObserver("n", main, [&] { ++calls; });
        center.post("n");
    }
    main.runPending();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace parlendo
