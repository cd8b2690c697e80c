#include "shell/QtMainExecutor.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <exception>

namespace parlendo {

QtMainExecutor::QtMainExecutor() = default;

void QtMainExecutor::post(Job job) {
    QMetaObject::invokeMethod(&context_, std::move(job), Qt::QueuedConnection);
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
    QMetaObject::invokeMethod(
        &context_,
        [&] {
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
}

bool QtMainExecutor::isMainThread() const { return QThread::currentThread() == context_.thread(); }

}  // namespace parlendo
