/*
 * Shows app state in a floating panel that is built on the first show and afterwards only hidden
 * and raised. Hiding destroys nothing, so a panel the user has dragged reappears where it was
 * left.
 */
#include "app/qt/QtHUDController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "views/MacAppStateBridge.h"
#include "views/RecordingHUD.h"

namespace parlendo {

RecordingHUDPanel::RecordingHUDPanel(MacAppStateBridge& bridge)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint) {
    setWindowTitle("Parlendo");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new RecordingHUD(bridge));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The size has to be settled before the centring below reads width().
    adjustSize();

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect visible = screen->availableGeometry();
        // With an available area 1920 wide starting at (0, 25) and a panel 300 wide, this gives x
        // = 959 - 150 = 809 and y = 105.
        move(visible.center().x() - width() / 2, visible.top() + kTopOffset);
    }
}

void RecordingHUDPanel::mousePressEvent(QMouseEvent* event) {
    grabOffset_ = event->globalPosition().toPoint() - pos();
}

void RecordingHUDPanel::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - grabOffset_);
}

QtHUDController::QtHUDController() = default;
// Defined here, where the bridge's type is complete. Members go in reverse order, so the panel is
// destroyed before the bridge it refers to.
QtHUDController::~QtHUDController() = default;

void QtHUDController::show(MacAppState& appState) {
    if (!panel_) {
        bridge_ = std::make_unique<MacAppStateBridge>(appState);
        panel_ = std::make_unique<RecordingHUDPanel>(*bridge_);
    }
    panel_->show();
    panel_->raise();
}

void QtHUDController::hidePanel() {
    if (panel_) panel_->hide();
}

}  // namespace parlendo
