#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace parlendo {

// Qt's event loop on glib writes to its wake-up descriptor for every event posted to the main
// thread: thousands of system calls as a long list lays out its cards. Qt's own loop wakes once per
// pass. Nothing of the program needs glib's default context run on the main thread (the keyring's
// calls run their own), so the program takes Qt's own loop: chosen while this lives, for the
// QApplication made meanwhile. Once it is made, the environment is put back, so that the programs
// this one opens (the browser, the sound settings) choose their own.
class QtEventLoopChoice final {
  public:
    QtEventLoopChoice() {
        if (qEnvironmentVariableIsSet(kName)) before_ = qgetenv(kName);
        qputenv(kName, "1");
    }
    ~QtEventLoopChoice() { restore(); }
    QtEventLoopChoice(const QtEventLoopChoice&) = delete;
    QtEventLoopChoice& operator=(const QtEventLoopChoice&) = delete;

    void restore() {
        if (restored_) return;
        restored_ = true;
        if (before_) {
            qputenv(kName, *before_);
        } else {
            qunsetenv(kName);
        }
    }

  private:
    static constexpr const char* kName = "QT_NO_GLIB";
    std::optional<QByteArray> before_;
    bool restored_ = false;
};

}  // namespace parlendo
