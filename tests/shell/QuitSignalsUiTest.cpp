#include <gtest/gtest.h>

#include <QDeadlineTimer>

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

}  // namespace
}  // namespace parlendo
