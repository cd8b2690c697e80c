#pragma once

#include <QApplication>
#include <QByteArray>

#include "views/EventLoopChoice.h"

namespace parlendo {

// The test program's widget application, created on first use and never destroyed: Qt must
// outlive every test. platform names the Qt platform plug-in, or is null for the session's display.
inline QApplication& widgetApplication(const char* platform = nullptr) {
    static int argc = 1;
    static char name[] = "parlendo-view-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [platform] {
        // The program's own event loop.
        const QtEventLoopChoice eventLoop;
        if (platform) qputenv("QT_QPA_PLATFORM", QByteArray(platform));
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace parlendo
