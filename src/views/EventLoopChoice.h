#pragma once

#include <QtGlobal>

namespace parlendo {

// Qt's event loop on glib writes to its wake-up descriptor for every event posted to the main
// thread: thousands of system calls as a long list lays out its cards. Qt's own loop wakes once per
// pass. Nothing of the program needs glib's default context run on the main thread (the keyring's
// calls run their own), so the program takes Qt's own loop. Called before the QApplication is made.
inline void chooseQtEventLoop() {
    qputenv("QT_NO_GLIB", "1");
}

}  // namespace parlendo
