#include "platform/qt/QtKeyboardFocus.h"

#include <QtGui/private/qtx11extras_p.h>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>

#include "platform/qt/X11FocusedClient.h"

namespace parlendo {
namespace {

// What the input method asks before it offers text: a field that is enabled for input and not
// read-only. Buttons, labels and lists answer no; a read-only editor answers that it is one.
bool takesText(QObject* object) {
    if (!object) return false;
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImReadOnly);
    QCoreApplication::sendEvent(object, &query);
    return query.value(Qt::ImEnabled).toBool() && !query.value(Qt::ImReadOnly).toBool();
}

}  // namespace

QtKeyboardFocus::QtKeyboardFocus() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection()) server_ = std::make_unique<X11FocusedClient>(x11->connection());
}

QtKeyboardFocus::~QtKeyboardFocus() = default;

KeyboardFocus::Holder QtKeyboardFocus::holder() {
    // The server knows at once; Qt learns of a focus change only from an event still to come.
    const bool own = server_ ? server_->isOwn() : QGuiApplication::focusWindow() != nullptr;
    if (!own) return Holder::elsewhere;
    return takesText(QGuiApplication::focusObject()) ? Holder::ownTextField : Holder::ownWindow;
}

}  // namespace parlendo
