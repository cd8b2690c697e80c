#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "WidgetApplication.h"
#include "WidgetDriving.h"
#include "app/MacAppStateFixture.h"
#include "signin/AppAuthenticationGate.h"
#include "signin/SigninFixture.h"
#include "views/AccountSheetView.h"
#include "views/AuthenticationGateView.h"
#include "views/MainContentView.h"
#include "views/SheetPresentation.h"
#include "views/SignInSheetView.h"
#include "views/SignedOutPanelView.h"
// Last: Xlib's macros break the headers above.
#include "platform/X11TestSupport.h"

namespace parlendo {
namespace {

// The program's window and sign-in sheet on the session's display, signed in through the real
// client against the stand-in, with the keyboard and the mouse of the X server.
class SignInSheetX11Test : public MacAppStateTest {
  protected:
    SignInSheetX11Test() {
        clock.setNow(SystemClock().now());  // session tokens carry real expiry times
        createState();
        opener.inbox = &client;
        auto* content = new MainContentView(*state, clock, [this](std::function<void()> close) -> QWidget* {
            return new SignInSheetView(std::make_unique<SignInSheet>(
                SignInSheet::Dependencies{
                    {client, withKey, storage, refresher, runner, main, clock}, notifications, *gate},
                std::move(close)));
        });
        this->content = content;
        window.setWindowTitle("Parlendo");
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AuthenticationGateView(gate, content));
        window.resize(640, 700);
    }
    ~SignInSheetX11Test() override {
        window.hide();
        runner.shutdown();
        main.runPending();
    }

    // Serves X, Qt and the main executor until the predicate holds.
    bool serveUntil(const std::function<bool()>& predicate) {
        return x11test::pumpQtUntil([&] {
            main.runPending();
            return predicate();
        });
    }
    SignInSheetView* sheet() const { return dynamic_cast<SignInSheetView*>(content->signInSheet()); }
    SignedOutPanelView* panel() const { return sheet()->accountSheet()->signedOutPanel(); }
    // Types as a person would, through the X server into whatever has the keyboard.
    void typeKeys(const QString& text) {
        x11test::runToEnd("xdotool", {"type", "--delay", "5", text});
    }
    void clickCentreOf(QWidget* widget) {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        x11test::runToEnd("xdotool", {"mousemove", "--sync", QString::number(centre.x()),
                                      QString::number(centre.y()), "click", "1"});
    }

    QApplication& app_ = widgetApplication();
    std::unique_ptr<X11Display> display = X11Display::open();
    standin::StandinServer server{standin::Mode::scripted};
    CurlLibrary curl;
    CurlTransport transport{curl};
    InMemorySecretStore secrets;
    ScriptedUrlOpener opener{transport};
    ClerkClient client{transport, secrets, opener, main, clock};
    const AppInfo withKey{PropertyDictionary{
        {"ClerkPublishableKey", publishableKeyForHost("127.0.0.1:" + std::to_string(server.port()))}}};
    FakeRefresher refresher{main};
    TaskRunner runner;
    std::shared_ptr<AppAuthenticationGate> gate =
        std::make_shared<AppAuthenticationGate>(client, withKey, storage, refresher, runner, main);
    QWidget window;
    MainContentView* content = nullptr;
};

TEST_F(SignInSheetX11Test, TheWindowShowsWithoutWaitingForTheGatesFirstWork) {
    ASSERT_FALSE(storage.isAuthEnabled());
    window.show();
    // The gate writes the sign-in state to disk and begins the client's load on the next turn.
    EXPECT_FALSE(storage.isAuthEnabled());
    EXPECT_TRUE(serveUntil([&] { return storage.isAuthEnabled(); }));
}

TEST_F(SignInSheetX11Test, ANewAccountSignsInByCodeThroughTheSheetAndTheAccountCardShowsIt) {
    // As the program does: the window is shown, then brought to the front.
    window.show();
    window.raise();
    window.activateWindow();
    // Nobody is signed in: the sheet comes up over the window with the keyboard in its address field.
    ASSERT_TRUE(serveUntil([&] { return sheet() && sheet()->windowHandle() && sheet()->windowHandle()->isExposed(); }));
    EXPECT_EQ(sheet()->windowHandle()->transientParent(), window.windowHandle());
    // Mapped before its window, it still ends up above it, with or without a window manager.
    const auto aboveWindow = [&] {
        return x11test::stackingPlace(*display, sheet()->winId()) >
               x11test::stackingPlace(*display, window.winId());
    };
    EXPECT_TRUE(serveUntil(aboveWindow));
    ASSERT_TRUE(serveUntil([&] { return QApplication::focusWidget() == panel()->emailField(); }))
        << "active: " << (QApplication::activeWindow() == sheet() ? "sheet" : QApplication::activeWindow() == &window ? "window" : "other")
        << " focus window: " << (QGuiApplication::focusWindow() == sheet()->windowHandle() ? "sheet" : QGuiApplication::focusWindow() ? "other" : "none");
    // The options loaded once, for the gate and the sheet together.
    ASSERT_TRUE(serveUntil([&] { return gate->clerkLoaded(); }));
    const auto requests = [&](std::string_view target) {
        const auto recorded = server.requests();
        return std::count_if(recorded.begin(), recorded.end(),
                             [&](const auto& r) { return r.target.starts_with(target); });
    };
    EXPECT_EQ(requests("/v1/environment"), 1);
    EXPECT_EQ(requests("/v1/client?"), 1);

    const std::string email = "grace@parlendo.test";
    typeKeys(QString::fromStdString(email));
    ASSERT_TRUE(serveUntil([&] { return panel()->emailField()->text().toStdString() == email; }))
        << "the field holds \"" << panel()->emailField()->text().toStdString() << "\"; the keyboard is in "
        << (QApplication::focusWidget() == panel()->emailField() ? "the field" : "another widget");
    clickCentreOf(panel()->primaryButton());
    // The code goes out; the keyboard moves on to the code field.
    ASSERT_TRUE(serveUntil([&] { return server.signin().lastCode(email).has_value(); }));
    ASSERT_TRUE(serveUntil([&] { return QApplication::focusWidget() == panel()->codeField(); }));
    EXPECT_EQ(panel()->primaryButton()->text(), "Verify code");
    typeKeys(QString::fromStdString(*server.signin().lastCode(email)));
    x11test::runToEnd("xdotool", {"key", "Tab", "space"});  // on to "Verify code"

    // Signed in: the sheet closes itself as the user is stored.
    ASSERT_TRUE(serveUntil([&] { return content->signInSheet() == nullptr; }));
    const std::optional<std::string> userId = storage.loadAuthState().userId;
    ASSERT_TRUE(userId);
    EXPECT_EQ(client.currentUser()->id, *userId);
    EXPECT_TRUE(state->isSignedIn.get());

    // Opened again, as the settings sheet's account card does: the signed-in card names the user.
    state->showSignIn = true;
    ASSERT_TRUE(serveUntil([&] { return sheet() && sheet()->windowHandle()->isExposed(); }));
    AccountSheetView* account = sheet()->accountSheet();
    EXPECT_TRUE(account->nameLabel()->isVisible());
    EXPECT_EQ(account->nameLabel()->text().toStdString(), email);
    EXPECT_EQ(account->emailLabel()->text().toStdString(), email);
    EXPECT_EQ(account->signOutButton()->text(), "Sign out");
}

// Under a window manager (openbox as it comes), a sheet opened from a small window near the top of
// the screen, as from the settings sheet, comes up whole above it: title bar and form on the screen.
TEST_F(SignInSheetX11Test, UnderAWindowManagerASheetOverASmallWindowOpensWholeAboveIt) {
    QProcess manager;
    manager.start("openbox", QStringList());
    ASSERT_TRUE(manager.waitForStarted());
    // Up once its check window (not one left by an earlier manager) carries its name.
    ASSERT_TRUE(serveUntil([&] {
        const std::optional<Window> check = display->windowProperty(display->root(), "_NET_SUPPORTING_WM_CHECK");
        return check && display->textProperty(*check, "_NET_WM_NAME").has_value();
    }));

    QDialog owner;
    owner.setWindowTitle("Settings");
    owner.setGeometry(400, 150, 500, 400);
    owner.show();
    ASSERT_TRUE(serveUntil([&] { return owner.windowHandle()->isExposed(); }));
    auto* sheet = new SignInSheetView(std::make_unique<SignInSheet>(
        SignInSheet::Dependencies{{client, withKey, storage, refresher, runner, main, clock}, notifications, *gate},
        [] {}));
    presentAsSheet(*sheet, owner);
    ASSERT_TRUE(serveUntil([&] { return sheet->windowHandle()->isExposed() && sheet->frameGeometry() != sheet->geometry(); }));
    SignedOutPanelView* form = sheet->accountSheet()->signedOutPanel();
    ASSERT_TRUE(serveUntil([&] { return !form->providerButtons().empty(); }));  // the options are in
    const QRect screen = sheet->screen()->availableGeometry();
    EXPECT_TRUE(serveUntil([&] { return screen.contains(sheet->frameGeometry()); }))
        << sheet->frameGeometry().y() << " + " << sheet->frameGeometry().height();
    EXPECT_TRUE(serveUntil([&] {
        return x11test::stackingPlace(*display, sheet->winId()) > x11test::stackingPlace(*display, owner.winId());
    }));
    // The sheet grows as the manager answers its requests for more height, a turn or more after
    // the options come in; under load the form can still be partly below the sheet's edge here.
    EXPECT_TRUE(serveUntil([&] { return inSight(form->emailField()) && inSight(form->primaryButton()); }));

    delete sheet;
    manager.terminate();
    manager.waitForFinished();
}

}  // namespace
}  // namespace parlendo
