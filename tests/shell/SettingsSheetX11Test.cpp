#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QToolButton>
#include <QWindow>

#include <cstdlib>
#include <sstream>

#include "app/MacAppStateFixture.h"
#include "platform/fake/FakeMicrophonePermission.h"
#include "platform/fake/FakeSystemSettingsOpener.h"
#include "platform/linux/XdgAutostart.h"
#include "shell/QtMainWindowController.h"
#include "signin/FakeAuthClient.h"
#include "views/MainContentView.h"
#include "views/SettingsSheetPresenter.h"
#include "views/SettingsSheetView.h"
#include "views/WidgetApplication.h"
// Last: Xlib's macros break the headers above.
#include "platform/OpenboxSession.h"
#include "platform/X11TestSupport.h"

namespace parlendo {
namespace {

// What the screen shows of a window against what Qt draws for it.
struct ScreenMatch {
    double differing = 1;  // share of pixels off by more than antialiasing
    double black = 1;      // share of black pixels on the screen
};

// The screen at the widget's place, read from the root window as a screenshot reads it (the
// session's 24-bit screen gives 0xRRGGBB pixels), against the widget rendered by Qt.
ScreenMatch compareWithScreen(X11Display& display, QWidget& widget) {
    const QImage drawn = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = widget.mapToGlobal(QPoint(0, 0));
    XImage* shown = XGetImage(display.get(), display.root(), at.x(), at.y(), drawn.width(), drawn.height(),
                              AllPlanes, ZPixmap);
    if (!shown) return {};
    long differing = 0;
    long black = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb on = QRgb(XGetPixel(shown, x, y));
            const QRgb want = drawn.pixel(x, y);
            if (qRed(on) < 8 && qGreen(on) < 8 && qBlue(on) < 8) ++black;
            if (std::abs(qRed(on) - qRed(want)) > 16 || std::abs(qGreen(on) - qGreen(want)) > 16 ||
                std::abs(qBlue(on) - qBlue(want)) > 16)
                ++differing;
        }
    }
    XDestroyImage(shown);
    const double pixels = double(drawn.width()) * drawn.height();
    return {differing / pixels, black / pixels};
}

// The program's main window and settings sheet on the session's display, opened by a click of the
// X server's mouse on the gear.
class SettingsSheetX11Test : public MacAppStateTest {
  protected:
    SettingsSheetX11Test() {
        createState();
        state->showSignIn = false;
    }
    ~SettingsSheetX11Test() override {
        presenter.reset();
        window.reset();
        runner.shutdown();
        main.runPending();
    }

    void launch() {
        window = std::make_unique<QtMainWindowController>(
            state, [this](MacAppState& s) -> QWidget* { return new MainContentView(s, clock); });
        presenter = std::make_unique<SettingsSheetPresenter>(
            *state, [this] { return window->window(); },
            [this](QWidget* parent) -> QDialog* {
                return new SettingsSheetView(std::make_unique<SettingsSheet>(SettingsSheet::Dependencies{
                                                 storage,
                                                 notifications,
                                                 client,
                                                 autostart,
                                                 appInfo,
                                                 {microphone, *accessibility, soundSettings, runner, main},
                                                 main,
                                                 console}),
                                             nullptr, parent);
            });
        window->show();
    }
    // Serves X, Qt and the main executor until the predicate holds.
    bool serveUntil(const std::function<bool()>& predicate) {
        return x11test::pumpQtUntil([&] {
            main.runPending();
            return predicate();
        });
    }
    void clickGear() {
        QToolButton* gear = nullptr;
        for (auto* button : window->window()->findChildren<QToolButton*>())
            if (button->accessibleName() == "Settings") gear = button;
        ASSERT_NE(gear, nullptr);
        const QPoint centre = gear->mapToGlobal(gear->rect().center());
        // Without --sync, which waits for a motion that never comes when the pointer is already there.
        x11test::runToEnd(
            "xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
    }
    // Opens the sheet with the gear and waits until the screen shows it as Qt draws it.
    void openAndSeeTheSheet() {
        ASSERT_TRUE(serveUntil([&] { return window->window()->windowHandle()->isExposed(); }));
        clickGear();
        ASSERT_TRUE(serveUntil([&] {
            return presenter->sheet() && presenter->sheet()->windowHandle() &&
                   presenter->sheet()->windowHandle()->isExposed();
        }));
        QDialog* sheet = presenter->sheet();
        ScreenMatch last;
        EXPECT_TRUE(serveUntil([&] {
            last = compareWithScreen(*display, *sheet);
            return last.differing < 0.01;
        })) << 100 * last.differing
            << "% of the sheet's pixels differ on the screen, " << 100 * last.black << "% are black";
        sheet->reject();
        ASSERT_TRUE(serveUntil([&] { return presenter->sheet() == nullptr; }));
    }

    QApplication& app_ = widgetApplication();
    std::unique_ptr<X11Display> display = X11Display::open();
    FakeAuthClient client{main};
    FakeMicrophonePermission microphone;
    FakeSystemSettingsOpener soundSettings;
    TaskRunner runner;
    std::ostringstream console;
    XdgAutostart autostart{dir / "config" / "autostart", "/usr/bin/parlendo"};
    std::unique_ptr<QtMainWindowController> window;
    std::unique_ptr<SettingsSheetPresenter> presenter;
};

// Each opening shows the drawn sheet on the screen, not black or what lay below, without a window
// manager and under openbox, the first time and again.
TEST_F(SettingsSheetX11Test, TheSheetTheGearOpensIsOnTheScreenAsDrawn) {
    launch();
    {
        SCOPED_TRACE("no window manager");
        openAndSeeTheSheet();
        openAndSeeTheSheet();
    }
    x11test::OpenboxSession openbox;
    ASSERT_TRUE(openbox.running());
    // Openbox frames the window that is already up as it starts.
    ASSERT_TRUE(
        serveUntil([&] { return window->window()->frameGeometry() != window->window()->geometry(); }));
    SCOPED_TRACE("openbox");
    openAndSeeTheSheet();
    openAndSeeTheSheet();
}

}  // namespace
}  // namespace parlendo
