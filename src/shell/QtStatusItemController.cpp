/*
 * Keeps a tray icon and its menu in step with the application state. The constructor builds the
 * menu and starts a thread that opens the session bus; install() then creates the icon and
 * subscribes to the recording flag and the hotkey, whose changes redraw the icon or replace its
 * tooltip.
 */
#include "shell/QtStatusItemController.h"

#include <QDBusConnection>
#include <QIcon>

#include "app/MacAppState.h"
#include "views/Symbols.h"
#include "views/Theme.h"

namespace parlendo {

QtStatusItemController::QtStatusItemController(std::function<void()> quit)
    : quit_(std::move(quit)), sessionBus_([] { QDBusConnection::sessionBus(); }) {
    QAction* open = menu_.addAction("Open Parlendo");
    QObject::connect(open, &QAction::triggered, [this] {
        // The action is looked up at click time, so it may be set or replaced after construction.
        if (onToggleMainWindow_) onToggleMainWindow_();
    });
    menu_.addSeparator();
    // "q" picks it while the menu is open, as its key equivalent.
    QAction* quitAction = menu_.addAction("&Quit Parlendo");
    QObject::connect(quitAction, &QAction::triggered, [this] { quit_(); });
}

QtStatusItemController::~QtStatusItemController() = default;

void QtStatusItemController::install(const std::shared_ptr<MacAppState>& appState) {
    // Waits for the bus connection before the icon needs it. A second install() finds the thread
    // already joined, and joining again would throw.
    if (sessionBus_.joinable()) sessionBus_.join();
    trayIcon_ = std::make_unique<QSystemTrayIcon>();
    trayIcon_->setContextMenu(&menu_);
    QObject::connect(trayIcon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && onToggleMainWindow_) onToggleMainWindow_();
    });
    recording_ = appState->isRecording.subscribe([this](bool recording) { updateIcon(recording); }, true);
    hotkey_ = appState->hotkey.subscribe(
        [this](const HotkeyStatus& hotkey) { trayIcon_->setToolTip(QString::fromStdString(hotkey.trayToolTip())); },
        true);
    trayIcon_->show();
}

void QtStatusItemController::updateIcon(bool isRecording) {
    currentSymbol_ = statusItemSymbol(isRecording);
    QIcon icon;
    // Two sizes go into one icon, so that Qt can pick the closer one for the tray instead of
    // scaling.
    for (const int size : {18, 36}) {
        icon.addPixmap(symbols::pixmap(currentSymbol_, isRecording ? theme::pink() : theme::cocoa(), size));
    }
    if (trayIcon_) trayIcon_->setIcon(icon);
}

}  // namespace parlendo
