#include "platform/qt/QtClipboard.h"

#include "platform/qt/X11FocusedClient.h"

#include <QtGui/private/qtx11extras_p.h>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

// After Qt: Xlib's macros (Bool, Status) break Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <optional>
#include <utility>

namespace parlendo {

// Sees the X events before Qt handles them. Qt answers a request in the same dispatch in which
// this filter sees it, so by the time the main thread reads the flag the text has been sent.
class QtClipboard::RequestWatch final : public QAbstractNativeEventFilter {
  public:
    RequestWatch(Display* display, xcb_connection_t* connection)
        : focus_(connection),
          clipboard_(XInternAtom(display, "CLIPBOARD", False)),
          targets_(XInternAtom(display, "TARGETS", False)),
          timestamp_(XInternAtom(display, "TIMESTAMP", False)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~RequestWatch() override {
        // The application may be gone already when the clipboard is released at exit.
        if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
        const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
        // Asking which formats there are, or since when, is not fetching the text yet.
        const bool ours = request->selection == clipboard_ || request->selection == XA_PRIMARY;
        if (ours && request->target != targets_ && request->target != timestamp_ &&
            fromFocusedClient(request->requestor)) {
            fetched = true;
        }
        return false;
    }

    // A paste into a window of this program reads the text inside this process: no request
    // ever comes, and none needs waiting for.
    bool focusIsOwn() const { return focus_.isOwn(); }

    bool fetched = true;

  private:
    // A clipboard manager copies every new text at once; only the program with the keyboard focus
    // is the paste target. Without a focused client there is no telling the target: any reader
    // counts.
    bool fromFocusedClient(xcb_window_t requestor) const {
        const auto focused = focus_.focused();
        return !focused || *focused == focus_.clientOf(requestor);
    }

    const X11FocusedClient focus_;
    const xcb_atom_t clipboard_;
    const xcb_atom_t targets_;
    const xcb_atom_t timestamp_;
};

QtClipboard::QtClipboard(ForeignText foreignText) : foreignText_(std::move(foreignText)) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->display() && x11->connection())
        watch_ = std::make_unique<RequestWatch>(x11->display(), x11->connection());
}

QtClipboard::~QtClipboard() = default;

std::optional<std::string> QtClipboard::text() {
    if (foreignText_ && !QGuiApplication::clipboard()->ownsClipboard()) return foreignText_();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

void QtClipboard::setText(const std::string& text) {
    if (watch_) {
        watch_->fetched = false;
        // Qt claims the selection with the time of the last event it saw. When another client has
        // claimed it since (the user copied something while this program sat in the background),
        // the server ignores an older claim and the old content stays: claim with the time now.
        QX11Info::setAppTime(QX11Info::getTimestamp());
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

void QtClipboard::setPrimarySelection(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection())
        clipboard->setText(QString::fromStdString(text), QClipboard::Selection);
}

bool QtClipboard::textFetched() {
    return !watch_ || watch_->fetched || watch_->focusIsOwn();
}

}  // namespace parlendo
