// A paste target for the X11 tests: one window with a focused line edit, run as a separate process.
// Prints "ready <window id>" once the line edit has the keyboard focus and "text <text>" after each
// change; ends when its standard input closes. "--app-name NAME" names the program, which X11 shows
// as its windows' class, the way another application would be known.
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QStringList>
#include <QWindow>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (const qsizetype at = arguments.indexOf("--app-name"); at >= 0 && at + 1 < arguments.size()) {
        QApplication::setApplicationName(arguments[at + 1]);
    }

    QLineEdit edit;
    edit.setWindowTitle("Private notes - paste target");
    bool announced = false;
    auto announceWhenFocused = [&] {
        if (announced || QApplication::focusWidget() != &edit || !edit.isActiveWindow()) return;
        announced = true;
        std::printf("ready %llu\n", static_cast<unsigned long long>(edit.winId()));
        std::fflush(stdout);
    };
    QObject::connect(&app, &QApplication::focusChanged, announceWhenFocused);
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, announceWhenFocused);
    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });

    edit.show();
    edit.activateWindow();
    edit.setFocus();
    announceWhenFocused();
    return app.exec();
}
