#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace parlendo {

// Turns SIGTERM, SIGINT and SIGHUP (the end of a desktop session, kill, Ctrl+C) into the program's
// own quit, run on the main thread: the handler only writes the signal's number to a pipe, which
// the event loop reads. One per process; the default handling comes back when it goes.
class QuitSignals {
  public:
    // quit runs on the main thread once for each signal caught.
    explicit QuitSignals(std::function<void()> quit);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

  private:
    void readSignals();

    std::function<void()> quit_;
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Ends the event loop with status 0, as the tray's Quit and the signals above do. Not
// QApplication::quit(): that first asks every window to close and gives up when one refuses, as the
// main window does (it only hides), so it would leave the program running.
void quitProgram();

}  // namespace parlendo
