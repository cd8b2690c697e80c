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
    JobEvent(std::atomic<int>& queued, MainExecutor::Job job, std::binary_semaphore* done = nullptr)
        : QEvent(kJobEvent), queued_(queued), job_(std::move(job)), done_(done) {
        ++queued_;
    }
    JobEvent(const JobEvent&) = delete;
    JobEvent& operator=(const JobEvent&) = delete;
    // Released however the event ends, run or dropped, so that a waiting worker never hangs.
    ~JobEvent() override {
        leaveQueue();
        if (done_) done_->release();
    }
    // Off the count before it runs: a job that waits in an event loop of its own (a dialog) does
    // not hold back every repaint meanwhile.
    void run() {
        leaveQueue();
        job_();
    }

  private:
    void leaveQueue() {
        if (std::exchange(counted_, false)) --queued_;
    }

    std::atomic<int>& queued_;
    bool counted_ = true;
    MainExecutor::Job job_;
    std::binary_semaphore* done_;
};

// A repaint that has already given way to the jobs queued before it.
class RequeuedUpdate final : public QEvent {
  public:
    RequeuedUpdate() : QEvent(QEvent::UpdateRequest) {}
};

}  // namespace

QtMainExecutor::QtMainExecutor() = default;

QtMainExecutor::Context::Context() {
    QCoreApplication::instance()->installEventFilter(this);
}

// The jobs still queued are dropped while the count they keep is still there.
QtMainExecutor::Context::~Context() {
    QCoreApplication::removePostedEvents(this);
}

// Qt delivers what was queued before it began a pass over its queue ahead of what is queued during
// the pass, whatever the priority: a job posted while the loop was busy would wait for every repaint
// queued before (an animation's frame, a refresh). Such a repaint goes behind the jobs, once.
bool QtMainExecutor::Context::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::UpdateRequest || queued.load() == 0 ||
        dynamic_cast<RequeuedUpdate*>(event)) {
        return false;
    }
    QCoreApplication::postEvent(watched, new RequeuedUpdate, Qt::LowEventPriority);
    return true;
}

bool QtMainExecutor::Context::event(QEvent* event) {
    if (event->type() != kJobEvent) return QObject::event(event);
    static_cast<JobEvent*>(event)->run();
    return true;
}

void QtMainExecutor::post(Job job) {
    std::lock_guard lock(closing_);
    if (closed_) return;
    QCoreApplication::postEvent(&context_, new JobEvent(context_.queued, std::move(job)),
                                Qt::HighEventPriority);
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
    {
        std::lock_guard lock(closing_);
        if (closed_) return;
        QCoreApplication::postEvent(&context_,
                                    new JobEvent(
                                        context_.queued,
                                        [&] {
                                            try {
                                                job();
                                            } catch (...) {
                                                error = std::current_exception();
                                            }
                                        },
                                        &done),
                                    Qt::HighEventPriority);
    }
    done.acquire();
    if (error) std::rethrow_exception(error);
}

void QtMainExecutor::close() {
    std::lock_guard lock(closing_);
    closed_ = true;
    QCoreApplication::removePostedEvents(&context_);
}

bool QtMainExecutor::isMainThread() const { return QThread::currentThread() == context_.thread(); }

}  // namespace parlendo
