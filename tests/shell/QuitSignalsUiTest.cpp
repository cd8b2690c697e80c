#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <vector>

#include "shell/QuitSignals.h"
#include "views/WidgetApplication.h"

namespace parlendo {
namespace {

// The signals that end a desktop session, a kill and Ctrl+C quit as the tray's Quit does, on the
// main thread, instead of ending the process where it stands.
TEST(QuitSignalsTest, EachSignalRunsTheQuitOnTheMainThread) {
    widgetApplication("offscreen");
    int quits = 0;
    QuitSignals quitting([&] { ++quits; });
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const int before = quits;
        ASSERT_EQ(::raise(signal), 0);
        // Nothing runs inside the handler.
        EXPECT_EQ(quits, before);
        QDeadlineTimer deadline(60000);
        while (quits == before && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        EXPECT_EQ(quits, before + 1) << "signal " << signal;
    }
}

// As the main window: closing it only hides it.
class HidingWindow final : public QWidget {
  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        hide();
    }
};

// A window that hides instead of closing must not hold the program up: Qt's own quit asks every
// window to close and gives up at such a one.
TEST(QuitSignalsTest, TheQuitEndsTheProgramWhileAWindowOnlyHidesOnClose) {
    widgetApplication("offscreen");
    QWidget other;
    other.show();
    HidingWindow main;
    main.show();
    QTimer::singleShot(0, [] { quitProgram(); });
    // Only a quit that never ends the loop waits for this.
    QTimer hang;
    hang.setSingleShot(true);
    QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    hang.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

}  // namespace
}  // namespace parlendo
