/*
 * Carries termination signals from a signal handler into the event loop through a pipe. The
 * handler writes one byte per signal, the notifier wakes the loop, and readSignals() empties the
 * pipe and calls quit once per byte. The constructor and destructor work in opposite orders, so
 * that the handler is installed only while the pipe is open.
 */
#include "shell/QuitSignals.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace parlendo {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Where the handler writes; set while a QuitSignals lives.
volatile std::sig_atomic_t signalPipe = -1;

void writeSignal(int signal) {
    // The handler can interrupt code that is about to read errno, so a failed write must not
    // change it.
    const int saved = errno;
    const char number = static_cast<char>(signal);
    // A full pipe already holds a quit still to be handled.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe, &number, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit) : quit_(std::move(quit)) {
    // Non-blocking at both ends: the handler never stalls on a full pipe, and readSignals() stops
    // at an empty one. If this fails, signal handling stays as it was.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalPipe = fds_[1];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readSignals(); });
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kQuitSignals) ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Handlers go before the pipe closes, or a late signal could write to a closed or reused
    // descriptor.
    for (int signal : kQuitSignals) ::sigaction(signal, &action, nullptr);
    signalPipe = -1;
    notifier_.reset();
    for (int fd : fds_) {
        if (fd >= 0) ::close(fd);
    }
}

void QuitSignals::readSignals() {
    char numbers[16];
    int caught = 0;
    // With 20 bytes waiting, the reads return 16, then 4, then an error that ends the loop, giving
    // 20 calls of quit.
    for (ssize_t n; (n = ::read(fds_[0], numbers, sizeof numbers)) > 0;) caught += static_cast<int>(n);
    for (int i = 0; i < caught; ++i) quit_();
}

void quitProgram() { QCoreApplication::exit(0); }

}  // namespace parlendo
