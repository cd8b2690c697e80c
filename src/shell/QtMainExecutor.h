#pragma once

#include <QObject>

#include "support/Executor.h"

namespace parlendo {

// The main thread of the Qt application: jobs run from its event loop. Create on the main thread
// after the application object; jobs still queued when it is destroyed are dropped.
class QtMainExecutor final : public MainExecutor {
  public:
    QtMainExecutor();
    void post(Job job) override;
    void postAfter(std::chrono::milliseconds delay, Job job) override;
    void runAndWait(const Job& job) override;
    bool isMainThread() const override;

  private:
    QObject context_;
};

}  // namespace parlendo
