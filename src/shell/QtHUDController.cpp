/*
 * Shows the recording panel and keeps its outline right for the current display. The controller
 * builds the bridge and panel on the first show and afterwards only shows and hides them. Each
 * show passes on whether a compositing manager runs; setComposited hands that to the content and
 * redoes the mask, as does every resize.
 */
#include "shell/QtHUDController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/qt/X11Compositing.h"
#include "views/MacAppStateBridge.h"
#include "views/RecordingHUD.h"

namespace parlendo {

RecordingHUDPanel::RecordingHUDPanel(MacAppStateBridge& bridge)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint) {
    setWindowTitle("Parlendo");
    // Chosen before the window exists: it then gets a visual with an alpha channel.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new RecordingHUD(bridge);
    layout->addWidget(content_);
    // Holds the panel at its layout's size hint, so it follows the size of its content.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The size must be settled before the position, which is centred using width().
    adjustSize();

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect visible = screen->availableGeometry();
        // With an available area 1920 wide from x 0 and top at 30, a panel 300 wide goes to x 959
        // - 150 = 809, y 30 + 80 = 110.
        move(visible.center().x() - width() / 2, visible.top() + kTopOffset);
    }
}

void RecordingHUDPanel::setComposited(bool composited) {
    composited_ = composited;
    content_->setSeeThrough(composited);
    updateShape();
}

void RecordingHUDPanel::updateShape() {
    if (composited_) {
        clearMask();
        return;
    }
    // Without a compositor the corners would show the window's own pixels: cut them away.
    setMask(QRegion(RecordingHUD::cardShape(QRectF(rect())).toFillPolygon().toPolygon()));
}

void RecordingHUDPanel::resizeEvent(QResizeEvent*) { updateShape(); }

void RecordingHUDPanel::mousePressEvent(QMouseEvent* event) {
    // The pointer's distance from the panel's corner, kept for the whole drag: pressed at (500,
    // 120) on a panel at (400, 100) it is (100, 20), so a pointer at (530, 150) puts the panel at
    // (430, 130).
    grabOffset_ = event->globalPosition().toPoint() - pos();
}

void RecordingHUDPanel::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - grabOffset_);
}

QtHUDController::QtHUDController() = default;
QtHUDController::~QtHUDController() = default;

void QtHUDController::show(MacAppState& appState) {
    if (!panel_) {
        // The bridge comes first because the panel is built on a reference to it.
        bridge_ = std::make_unique<MacAppStateBridge>(appState);
        panel_ = std::make_unique<RecordingHUDPanel>(*bridge_);
    }
    // A compositing manager may have started or stopped since the last dictation.
    panel_->setComposited(compositingManagerRuns());
    panel_->show();
    panel_->raise();
}

void QtHUDController::hidePanel() {
    if (panel_) panel_->hide();
}

}  // namespace parlendo
