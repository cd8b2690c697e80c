/*
 * Builds the application's main window on demand and then keeps that one instance for later shows.
 * show() calls createWindow() when there is none yet, which fills the window through the content
 * factory, and afterwards restores, shows, raises and activates it. Closing only hides it, so its
 * content outlives a close.
 */
#include "shell/QtMainWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace parlendo {
namespace {

class MainWindow final : public QWidget {
  public:
    MainWindow() {
        setWindowTitle("Parlendo");
        setMinimumSize(500, 550);
        resize(640, 700);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(255, 252, 250));
        setPalette(palette);
        setAutoFillBackground(true);
    }

  protected:
    // The window is reused: closing hides it.
    void closeEvent(QCloseEvent* event) override {
        // Without this the close would be accepted; an ignored close event leaves the window
        // intact.
        event->ignore();
        hide();
    }
};

}  // namespace

QtMainWindowController::QtMainWindowController(std::weak_ptr<MacAppState> appState, ContentFactory makeContent)
    : appState_(std::move(appState)), makeContent_(std::move(makeContent)) {}

QtMainWindowController::~QtMainWindowController() = default;

void QtMainWindowController::createWindow() {
    const auto state = appState_.lock();
    // With the state gone no window is made, and show() then returns at its second check.
    if (!state) return;
    auto window = std::make_unique<MainWindow>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeContent_(*state));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Half the size is taken off the centre to get the top-left corner: at 640 × 700 that is
        // 320 left and 350 up.
        window->move(available.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window_ = std::move(window);
}

void QtMainWindowController::show() {
    if (!window_) createWindow();
    if (!window_) return;
    // Showing a minimised window leaves it minimised: it has to be restored.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void QtMainWindowController::hide() {
    if (window_) window_->hide();
}

}  // namespace parlendo
