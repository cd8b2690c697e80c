#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QWidget>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/QtMainExecutor.h"
#include "views/WidgetApplication.h"

namespace parlendo {
namespace {

// Runs the event loop until done holds; the limit only guards against a hung test.
bool pumpUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

class QtMainExecutorTest : public ::testing::Test {
  protected:
    QApplication& app_ = widgetApplication("offscreen");
    QtMainExecutor main_;
};

TEST_F(QtMainExecutorTest, JobsFromAnyThreadRunOnTheMainThreadInOrder) {
    std::vector<int> order;
    std::atomic<bool> offMain{false};
    std::thread worker([&] {
        offMain = !main_.isMainThread();
        main_.post([&] { order.push_back(1); });
        main_.runAndWait([&] { order.push_back(2); });
        // A delayed job is ordered only against what was posted before it.
        main_.postAfter(std::chrono::milliseconds(0), [&] { order.push_back(3); });
    });
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 3; }));
    worker.join();
    EXPECT_TRUE(offMain);
    EXPECT_TRUE(main_.isMainThread());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(QtMainExecutorTest, JobsGoAheadOfTheWidgetsPendingWorkButNotOfEachOther) {
    std::vector<std::string> order;
    QObject widgetWork;
    // As a layout or repaint request is queued: before the jobs, at the usual priority.
    QMetaObject::invokeMethod(&widgetWork, [&] { order.push_back("widget"); }, Qt::QueuedConnection);
    main_.post([&] { order.push_back("first job"); });
    std::thread([&] { main_.post([&] { order.push_back("worker's job"); }); }).join();
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first job", "worker's job", "widget"}));
}

// Qt delivers what was queued before it began a pass over its queue ahead of what is queued during
// the pass, whatever the priority. A repaint queued by an animation's frame, and the completion
// posted while the loop is busy with something queued beside it, are such a pair.
TEST_F(QtMainExecutorTest, AJobGoesAheadOfARepaintQueuedBeforeThePassItWasPostedIn) {
    std::vector<std::string> order;
    struct Painted final : QWidget {
        std::vector<std::string>* order = nullptr;
        void paintEvent(QPaintEvent*) override { order->push_back("paint"); }
    } widget;
    widget.order = &order;
    widget.resize(40, 40);
    widget.show();
    ASSERT_TRUE(pumpUntil([&] { return !order.empty(); }));
    order.clear();
    widget.update();
    QObject busy;
    const auto postJob = [&] { main_.post([&] { order.push_back("job"); }); };
    QMetaObject::invokeMethod(&busy, postJob, Qt::QueuedConnection);
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"job", "paint"}));
}

TEST_F(QtMainExecutorTest, RunAndWaitHandsTheJobsExceptionToTheCaller) {
    EXPECT_THROW(main_.runAndWait([] { throw std::runtime_error("inline"); }), std::runtime_error);
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            main_.runAndWait([] { throw std::runtime_error("from main"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    ASSERT_TRUE(pumpUntil([&] { return caught.load(); }));
    worker.join();
}

}  // namespace
}  // namespace parlendo
