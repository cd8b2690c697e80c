/*
 * Asks over the application's own X connection, and answers false when there is no application
 * object yet.
 */
#include "platform/qt/X11Compositing.h"

#include <QGuiApplication>
#include <X11/Xlib.h>

#include <string>

namespace parlendo {

bool compositingManagerRuns() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr) return false;
    // The selection is named per screen: for screen 0 it is _NET_WM_CM_S0.
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
}

}  // namespace parlendo
