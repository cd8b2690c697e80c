#include <gtest/gtest.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "app/MacAppStateFixture.h"
#include "platform/OpenboxSession.h"
#include "platform/X11TestSupport.h"
#include "shell/AppDelegate.h"
#include "shell/GlobalHotkey.h"
#include "shell/QtMainWindowController.h"
#include "shell/QtStatusItemController.h"
#include "shell/ScriptedHotkeyBackend.h"
#include "views/WidgetApplication.h"

namespace parlendo {
namespace {

// The program's shell on the session's display with openbox managing the windows, driven from
// another connection as the user's clicks in the window manager would.
class MainWindowX11Test : public MacAppStateTest {
  protected:
    void launch() {
        createState();
        controller_ =
            std::make_unique<QtMainWindowController>(state, [](MacAppState&) { return new QWidget; });
        delegate_ = std::make_shared<AppDelegate>(AppDelegate::Dependencies{
            .mainExecutor = main,
            .appState = state,
            .statusItemController = tray_,
            .mainWindowController = *controller_,
            .hotkey = hotkey_,
            .console = console_,
            .accountSync = nullptr,
            .configureSignIn = nullptr,
        });
        delegate_->finishLaunching();
    }
    Window window() const { return controller_->window()->winId(); }
    // Whether the window manager has made it the active window and stacked it above other.
    bool isActiveAndAbove(Window other) {
        const std::optional<Window> active = wm_->windowProperty(wm_->root(), "_NET_ACTIVE_WINDOW");
        if (!active || *active != window()) return false;
        const auto stacking =
            wm_->property(wm_->root(), wm_->atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 32);
        if (!stacking) return false;
        // Bottom to top; format-32 properties come as longs.
        const auto* windows = reinterpret_cast<const unsigned long*>(stacking->data());
        const std::size_t count = stacking->size() / sizeof(long);
        const auto position = [&](Window w) { return std::find(windows, windows + count, w) - windows; };
        return other == 0 || position(window()) > position(other);
    }
    // Whether Qt has handled the window's last map or unmap: on a map it sends the activation it
    // deferred while the window was unmapped, so an iconify sent before that would be undone by it.
    bool isExposed() const { return controller_->window()->windowHandle()->isExposed(); }
    bool isViewable() {
        XWindowAttributes attributes;
        return XGetWindowAttributes(wm_->get(), window(), &attributes) && attributes.map_state == IsViewable;
    }

    QApplication& app_ = widgetApplication();
    std::unique_ptr<X11Display> wm_ = X11Display::open();
    std::unique_ptr<QtMainWindowController> controller_;
    QtStatusItemController tray_{[] {}};
    ScriptedHotkeyBackend backend_;
    std::ostringstream console_;
    GlobalHotkey hotkey_{backend_, console_};
    std::shared_ptr<AppDelegate> delegate_;
};

TEST_F(MainWindowX11Test, AMinimisedWindowComesBackRaisedAndFocusedFromEachWayOfOpeningIt) {
    x11test::OpenboxSession openbox;
    ASSERT_TRUE(openbox.running());
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"a second start", [&] { delegate_->handleReopen(); }},
        {"a tray click", [&] { emit tray_.trayIcon()->activated(QSystemTrayIcon::Trigger); }},
        {"Open Parlendo", [&] { tray_.menu().actions().front()->trigger(); }},
    };
    launch();
    ASSERT_TRUE(x11test::pumpQtUntil([&] { return isViewable() && isActiveAndAbove(0); }));
    // Another program's window above it and with the keyboard, as when the user went elsewhere.
    x11test::PasteTarget target;
    const Window other = target.waitUntilReady();
    ASSERT_NE(other, 0u);
    for (const auto& [way, open] : ways) {
        SCOPED_TRACE(way);
        // The title bar's minimise button asks the window manager to iconify the window.
        XIconifyWindow(wm_->get(), window(), DefaultScreen(wm_->get()));
        XSync(wm_->get(), False);
        ASSERT_TRUE(x11test::pumpQtUntil(
            [&] { return !isViewable() && !isExposed() && controller_->window()->isMinimized(); }));
        EXPECT_FALSE(controller_->isWindowVisible());
        open();
        EXPECT_TRUE(
            x11test::pumpQtUntil([&] { return isViewable() && isExposed() && isActiveAndAbove(other); }));
        EXPECT_TRUE(x11test::pumpQtUntil([&] { return controller_->window()->isActiveWindow(); }));
    }
}

}  // namespace
}  // namespace parlendo
