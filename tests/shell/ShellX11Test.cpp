/*
 * Drives the recording panel and the program's start against an X server and judges them from
 * outside, by input focus, screen pixels, exit codes and standard error. The panel tests move a
 * QtHUDController into an application state, start a recording and compare what the server reports
 * with what was noted before. Queued work waits until it is pumped, main.runPending() for the
 * manual executor and x11test::pumpQtUntil() for Qt events. The single-instance tests listen on a
 * socket in a temporary profile and run the program against it as a child process.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "app/MacAppState.h"
#include "platform/AppInfo.h"
#include "platform/X11TestSupport.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11AppIdentifier.h"
#include "platform/linux/X11FrontAppProvider.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtKeyboardFocus.h"
#include "platform/qt/X11Compositing.h"
#include "shell/QtHUDController.h"
#include "shell/SingleInstance.h"
#include "storage/StorageFixture.h"
#include "support/ManualMainExecutor.h"
#include "views/WidgetApplication.h"

namespace parlendo {
namespace {

// Asks the server rather than Qt, so the answer also covers windows of other programs.
// XGetInputFocus insists on the revert argument, which is not needed here.
Window inputFocus(Display* display) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

class RecordingPanelX11Test : public StorageTest {
  protected:
    // The application state with the real services of the display, showing its panel through hud.
    std::shared_ptr<MacAppState> createState(std::unique_ptr<QtHUDController> hud) {
        auto identifier = std::make_shared<X11AppIdentifier>(
            RunningApplication{"com.tessaro.parlendo", "Parlendo"},
            std::make_shared<DesktopEntries>(std::vector<std::filesystem::path>{}, ""));
        auto state = MacAppState::create({main, storage, log, notifications, clock, appInfo,
                                          std::make_shared<QtClipboard>(),
                                          std::make_shared<X11KeySynthesizer>(display_),
                                          std::make_shared<X11AccessibilityTrust>(display_),
                                          std::make_shared<X11FrontAppProvider>(display_, main, identifier),
                                          std::make_shared<QtKeyboardFocus>(), std::move(hud), nullptr});
        // The signed-in user is stored before the queued work runs, so whatever create() has
        // queued finds it there.
        storage.saveAuthState(true, std::string("user_1"));
        main.runPending();
        return state;
    }

    // Members are built in this order, so the QApplication is there before the fixture's other
    // members.
    QApplication& app_ = widgetApplication();
    std::shared_ptr<X11Display> display_ = X11Display::open();
    std::unique_ptr<X11Display> windows_ = X11Display::open();  // the window manager's part
    ManualMainExecutor main;
    const AppInfo appInfo{PropertyDictionary{{"CFBundleIdentifier", "com.tessaro.parlendo"}}};
};

TEST_F(RecordingPanelX11Test, ShowingThePanelLeavesTheKeyboardWithTheOtherProgramWhichGetsTheText) {
    x11test::PasteTarget target;
    const Window window = target.waitUntilReady();
    ASSERT_NE(window, 0u);
    // The target is marked active by hand, as a window manager would do it, and the focus is noted
    // before the panel exists. Both must be unchanged later.
    x11test::setActiveWindow(*windows_, window);
    const Window focusBefore = inputFocus(windows_->get());

    auto hud = std::make_unique<QtHUDController>();
    // The raw pointer is taken before the unique_ptr moves into the state; use it only while the
    // state lives.
    QtHUDController* panel = hud.get();
    auto state = createState(std::move(hud));

    state->startRecording("hotkey-toggle");
    ASSERT_NE(panel->panel(), nullptr);
    // Mapping a window is asynchronous. Without this wait the focus checks below could pass simply
    // because the panel is not on the screen yet.
    ASSERT_TRUE(x11test::pumpQtUntil([&] { return panel->panel()->windowHandle()->isExposed(); }));
    EXPECT_TRUE(panel->panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(inputFocus(windows_->get()), focusBefore);
    EXPECT_EQ(windows_->windowProperty(windows_->root(), "_NET_ACTIVE_WINDOW"), window);
    EXPECT_EQ(QApplication::focusWindow(), nullptr);

    EXPECT_EQ(state->deliver("Dictated text", "pipeline"), "Dictated text");
    // The return value of deliver() only tells what our side reports, so the target itself is
    // asked, repeatedly, as the paste reaches it through the server.
    EXPECT_TRUE(target.waitForText("Dictated text")) << "the target holds \"" << target.text() << "\"";
    EXPECT_EQ(inputFocus(windows_->get()), focusBefore);

    // Dragging the panel's background moves it and still gives us nothing.
    const QPoint start = panel->panel()->pos();
    Display* pointer = windows_->get();
    // The pointer goes down at start + (300, 10) and up at start + (330, 30), so the panel must
    // move by (30, 20). Screen -1 means the one the pointer is on, and CurrentTime, being 0, means
    // no delay.
    XTestFakeMotionEvent(pointer, -1, start.x() + 300, start.y() + 10, CurrentTime);
    XTestFakeButtonEvent(pointer, 1, True, CurrentTime);
    XTestFakeMotionEvent(pointer, -1, start.x() + 330, start.y() + 30, CurrentTime);
    XTestFakeButtonEvent(pointer, 1, False, CurrentTime);
    // Sends the buffered requests and waits until the server has processed them. Qt still has to
    // read the resulting events, hence the polling of the position.
    XSync(pointer, False);
    EXPECT_TRUE(x11test::pumpQtUntil([&] { return panel->panel()->pos() == start + QPoint(30, 20); }))
        << "the panel is at " << panel->panel()->x() << "," << panel->panel()->y();
    EXPECT_EQ(inputFocus(windows_->get()), focusBefore);

    // The state goes while the fixture's display and executor still exist; work still queued then
    // runs before they are destroyed.
    state.reset();
    main.runPending();
}

// Where no compositing manager runs, the window has the card's rounded shape: its corners show
// what lies behind it, not squares of the window's own.
TEST_F(RecordingPanelX11Test, WithoutACompositorThePanelsCornersShowWhatIsBehindIt) {
    QWidget backdrop(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    QPalette blue = backdrop.palette();
    blue.setColor(QPalette::Window, QColor(0, 0, 255));
    backdrop.setPalette(blue);
    backdrop.setAutoFillBackground(true);
    // Covers the whole primary screen, so wherever the panel appears there, its corners have pure
    // blue behind them. It is exposed before the panel is shown, so the panel comes up above it.
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    ASSERT_TRUE(x11test::pumpQtUntil([&] { return backdrop.windowHandle()->isExposed(); }));

    auto hud = std::make_unique<QtHUDController>();
    QtHUDController* controller = hud.get();
    auto state = createState(std::move(hud));
    state->startRecording("hotkey-toggle");
    auto* panel = static_cast<RecordingHUDPanel*>(controller->panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isComposited());
    // Read once and used for every pixel below, so the second showing must put the panel in the
    // same place.
    const QRect frame = panel->geometry();
    // The card near its edge, painted in its light opaque colours; then its corners, which must
    // be the backdrop's blue.
    const auto at = [&](int x, int y) { return x11test::screenPixel(*windows_, frame.x() + x, frame.y() + y); };
    // Splits a 0xRRGGBB pixel into its channels and wants each above 0xE0. The bare backdrop,
    // 0x0000FF, fails on red, so the wait goes on until the card is painted.
    const auto opaqueCard = [&] {
        const unsigned long pixel = at(6, frame.height() / 2);
        return (pixel >> 16) > 0xE0 && ((pixel >> 8) & 0xFF) > 0xE0 && (pixel & 0xFF) > 0xE0;
    };
    ASSERT_TRUE(x11test::pumpQtUntil(opaqueCard)) << std::hex << at(6, frame.height() / 2);
    // Looks one pixel in from each edge: the last column is width - 1, so width - 2 mirrors 1.
    // Call it only once the card is seen, because before that the corners are blue for lack of any
    // panel.
    const auto cornersShowTheBackdrop = [&] {
        for (const QPoint corner : {QPoint(1, 1), QPoint(frame.width() - 2, 1), QPoint(1, frame.height() - 2),
                                    QPoint(frame.width() - 2, frame.height() - 2)})
            EXPECT_EQ(at(corner.x(), corner.y()), 0x0000FFu) << corner.x() << "," << corner.y();
    };
    cornersShowTheBackdrop();

    // A compositing manager starts: at the next showing the card lets the blue through, softened.
    QProcess compositor;
    compositor.start("xcompmgr", QStringList());
    ASSERT_TRUE(compositor.waitForStarted());
    // A started process is not yet a working compositing manager, so its presence is awaited
    // before the panel is shown again.
    ASSERT_TRUE(x11test::pumpQtUntil([] { return compositingManagerRuns(); }));
    controller->hidePanel();
    controller->show(*state);
    EXPECT_TRUE(panel->isComposited());
    EXPECT_TRUE(panel->mask().isEmpty());
    // Accepts a mix of card and backdrop only. White at 80% over blue gives red 0xCC and blue
    // 0xFF, which passes; the bare backdrop has too little red, and an opaque white card too much.
    const auto seeThrough = [&] {
        const unsigned long pixel = at(6, frame.height() / 2);
        const unsigned long red = pixel >> 16, blue = pixel & 0xFF;
        return red > 0x80 && red < 0xF0 && blue > 0xF0;
    };
    EXPECT_TRUE(x11test::pumpQtUntil(seeThrough)) << std::hex << at(6, frame.height() / 2);
    cornersShowTheBackdrop();
    // Later tests share this server and the first half of this one needs it without a compositor,
    // so the process is waited for.
    compositor.terminate();
    compositor.waitForFinished();

    state.reset();
    main.runPending();
}

// A second start of the program hands its request to the first over the profile's socket.
class SingleInstanceX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(profile_.isValid());
        // The folder must match the XDG_CONFIG_HOME that secondStart() sets, or the child would
        // look for another socket and not find this listener.
        socket_ = SingleInstance::socketPathFor(profile_.path() + "/config/parlendo").path;
        ASSERT_TRUE(instance_.listen(socket_, [this](const InstanceRequest& request) { received_.push_back(request); }));
    }
    // Runs the program as a second start in the same profile; its exit code.
    int secondStart(const QStringList& arguments) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", profile_.path() + "/config");
        environment.insert("XDG_DATA_HOME", profile_.path() + "/data");
        program.setProcessEnvironment(environment);
        program.start(PARLENDO_PROGRAM, arguments);
        // Events are pumped instead of blocking in waitForFinished(), because the listener the
        // child talks to is served by this same thread.
        x11test::pumpQtUntil([&] { return program.state() == QProcess::NotRunning; });
        // A crash becomes -1, which cannot be mistaken for the expected 0.
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    QApplication& app_ = widgetApplication();
    QTemporaryDir profile_;
    QString socket_;
    ManualMainExecutor main_;
    // Built from main_, which therefore has to be declared before it.
    SingleInstance instance_{main_};
    std::vector<InstanceRequest> received_;
};

TEST_F(SingleInstanceX11Test, ASecondStartAsksToShowTheWindowAndExits) {
    EXPECT_EQ(secondStart({}), 0);
    // The child may exit before the listener's callback has run, so the arrival is awaited
    // separately. The comparison then also shows that just one request came.
    ASSERT_TRUE(x11test::pumpQtUntil([&] { return !received_.empty(); }));
    EXPECT_EQ(received_, (std::vector<InstanceRequest>{InstanceRequest{}}));
}

TEST_F(SingleInstanceX11Test, ASecondStartHandsOverASignInAddress) {
    // The query must arrive with the rest of the address, unchanged.
    EXPECT_EQ(secondStart({"parlendo://callback?code=42"}), 0);
    ASSERT_TRUE(x11test::pumpQtUntil([&] { return !received_.empty(); }));
    EXPECT_EQ(received_, (std::vector<InstanceRequest>{InstanceRequest{"parlendo://callback?code=42"}}));
}

TEST(ProgramStartX11Test, AStartWithoutAnXServerSaysSoAndFails) {
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", profile.path() + "/config");
    environment.insert("XDG_DATA_HOME", profile.path() + "/data");
    environment.insert("DISPLAY", "");
    // A platform chosen in the test run's own environment, such as offscreen, would let Qt start
    // without an X server.
    environment.remove("QT_QPA_PLATFORM");
    program.setProcessEnvironment(environment);
    program.start(PARLENDO_PROGRAM, {});
    // Blocking is fine here, as this test serves nothing that the child waits for.
    ASSERT_TRUE(program.waitForFinished(10'000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().contains("Parlendo needs an X11 desktop session"));
}

}  // namespace
}  // namespace parlendo
