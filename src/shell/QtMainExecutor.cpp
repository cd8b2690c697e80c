#include "shell/QtMainExecutor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <exception>
#include <semaphore>
#include <utility>

namespace parlendo {
namespace {

const QEvent::Type kJobEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class JobEvent final : public QEvent {
  public:
    explicit JobEvent(MainExecutor::Job job, std::binary_semaphore* done = nullptr)
        : QEvent(kJobEvent), job_(std::move(job)), done_(done) {}
    JobEvent(const JobEvent&) = delete;
    JobEvent& operator=(const JobEvent&) = delete;
    // Released however the event ends, run or dropped, so that a waiting worker never hangs.
    ~JobEvent() override {
        if (done_) done_->release();
    }
    void run() { job_(); }

  private:
    MainExecutor::Job job_;
    std::binary_semaphore* done_;
};

}  // namespace

QtMainExecutor::QtMainExecutor() = default;

bool QtMainExecutor::Context::event(QEvent* event) {
    if (event->type() != kJobEvent) return QObject::event(event);
    static_cast<JobEvent*>(event)->run();
    return true;
}

void QtMainExecutor::post(Job job) {
    QCoreApplication::postEvent(&context_, new JobEvent(std::move(job)), Qt::HighEventPriority);
}

void QtMainExecutor::postAfter(std::chrono::milliseconds delay, Job job) {
    // From a worker the timer must be started on the main thread, where it fires.
    if (!isMainThread()) {
        post([this, delay, job = std::move(job)]() mutable { postAfter(delay, std::move(job)); });
        return;
    }
    QTimer::singleShot(delay, Qt::PreciseTimer, &context_, std::move(job));
}

void QtMainExecutor::runAndWait(const Job& job) {
    if (isMainThread()) {
        job();
        return;
    }
    std::exception_ptr error;
    std::binary_semaphore done(0);
    QCoreApplication::postEvent(&context_,
                                new JobEvent(
                                    [&] {
                                        try {
                                            job();
                                        } catch (...) {
                                            error = std::current_exception();
                                        }
                                    },
                                    &done),
                                Qt::HighEventPriority);
    done.acquire();
    if (error) std::rethrow_exception(error);
}

bool QtMainExecutor::isMainThread() const { return QThread::currentThread() == context_.thread(); }

}  // namespace parlendo
