// The least a program does to paste a text: take the clipboard with it and post Ctrl+V through
// XTest. Each line read on standard input is pasted into the window that has the keyboard: the
// floor that the program's time from a finished text to the paste keys is measured against.
#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <string>
#include <utility>

// After Qt's headers: Xlib's macros (None, Bool, ...) would clash with them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(display, XK_v);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QGuiApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            QGuiApplication::clipboard()->setText(QString::fromStdString(pending.substr(0, end)));
            for (const auto& [key, down] :
                 {std::pair{control, True}, {v, True}, {v, False}, {control, False}}) {
                XTestFakeKeyEvent(display, key, down, CurrentTime);
            }
            XFlush(display);
        }
    });
    const int status = QGuiApplication::exec();
    XCloseDisplay(display);
    return status;
}
