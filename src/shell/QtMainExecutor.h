#pragma once

#include <QObject>

#include <atomic>
#include <mutex>

#include "support/Executor.h"

namespace parlendo {

// The main thread of the Qt application: jobs run from its event loop. Create on the main thread
// after the application object; jobs still queued when it is destroyed are dropped.
//
// Jobs are queued ahead of the widgets' own pending work (layouts, repaints, queued signals), in
// the order they were given: a worker waiting on the main thread (the pipeline's reports before a
// paste) does not wait for drawing that can as well come after its job. That holds too for a
// repaint queued before the event loop began the pass in which the job was posted.
class QtMainExecutor final : public MainExecutor {
  public:
    QtMainExecutor();
    void post(Job job) override;
    void postAfter(std::chrono::milliseconds delay, Job job) override;
    void runAndWait(const Job& job) override;
    bool isMainThread() const override;
    // Main thread, once the event loop has ended: drops the queued jobs and every later one, so
    // that a worker waiting on the main thread goes on (its job not run) instead of waiting for a
    // loop that never runs again. A job given on the main thread still runs at once.
    void close();

  private:
    class Context final : public QObject {
      public:
        Context();
        ~Context() override;
        // Jobs posted and not yet run or dropped.
        std::atomic<int> queued{0};

      protected:
        bool event(QEvent* event) override;
        bool eventFilter(QObject* watched, QEvent* event) override;
    };
    Context context_;
    // Taken around the check and the posting, so that no job is posted after the close has
    // dropped the queue.
    std::mutex closing_;
    bool closed_ = false;
};

}  // namespace parlendo
