#pragma once

// Helpers of the tests that run against the X server of the desktop test session.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// After Qt: Xlib's macros break Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/linux/X11Display.h"

namespace parlendo::x11test {

// The process's Qt application on the session's display. Never destroyed: Qt must outlive every
// test, and tearing it down at exit gains nothing.
inline QGuiApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "parlendo-x11-tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

// Runs Qt's events (serving the clipboard, reading child processes) until predicate holds. The
// limit only guards against a hung test.
inline bool pumpQtUntil(const std::function<bool()>& predicate,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QDeadlineTimer deadline(limit.count());
    QTimer wake;
    wake.start(static_cast<int>(limit.count()));
    while (!predicate()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    }
    return true;
}

// Another program run to its end while this process keeps serving X requests; its output.
inline std::string runToEnd(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    pumpQtUntil([&] { return process.state() == QProcess::NotRunning; });
    return process.readAllStandardOutput().toStdString();
}

// The clipboard's text as another client sees it.
inline std::string clipboardSeenByAnotherClient() {
    return runToEnd("xclip", {"-o", "-selection", "clipboard"});
}

// The paste target program: a window of another process with a focused line edit.
class PasteTarget {
  public:
    PasteTarget() {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).chopped(1);
                if (line.startsWith("ready ")) window_ = line.mid(6).toULong();
                if (line.startsWith("text ")) text_ = line.mid(5).toStdString();
            }
        });
        process_.start(PARLENDO_PASTE_TARGET, QStringList());
    }
    ~PasteTarget() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished();
    }

    // Its window, once its line edit has the keyboard focus; 0 when it never got there.
    Window waitUntilReady() {
        pumpQtUntil([this] { return window_ != 0; });
        return window_;
    }
    bool waitForText(const std::string& text) {
        return pumpQtUntil([&] { return text_ == text; });
    }
    const std::string& text() const { return text_; }

  private:
    QProcess process_;
    Window window_ = 0;
    std::string text_;
};

// Plays the window manager's part: names the active window on the root window.
inline void setActiveWindow(X11Display& display, Window window) {
    const unsigned long value = window;
    XChangeProperty(display.get(), display.root(), display.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(display.get(), False);
}

inline void clearActiveWindow(X11Display& display) {
    XDeleteProperty(display.get(), display.root(), display.atom("_NET_ACTIVE_WINDOW"));
    XSync(display.get(), False);
}

// Where window stands among the root window's children, counted from the bottom: its own place,
// or its frame's when a window manager framed it; -1 when it is gone.
inline int stackingPlace(X11Display& display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Up to the child of the root that holds it.
    for (Window at = window;;) {
        if (!XQueryTree(display.get(), at, &root, &parent, &children, &count)) return -1;
        if (children) XFree(children);
        if (parent == root) {
            window = at;
            break;
        }
        at = parent;
    }
    if (!XQueryTree(display.get(), root, &root, &parent, &children, &count)) return -1;
    int place = -1;
    for (unsigned int i = 0; i < count; ++i)
        if (children[i] == window) place = static_cast<int>(i);
    if (children) XFree(children);
    return place;
}

// The colour the screen shows at (x, y), as 0xRRGGBB.
inline unsigned long screenPixel(X11Display& display, int x, int y) {
    XImage* image = XGetImage(display.get(), display.root(), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

}  // namespace parlendo::x11test
