#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "WidgetApplication.h"
#include "app/MacAppStateFixture.h"
#include "signin/FakeAuthClient.h"
#include "signin/SigninFixture.h"
#include "views/AccountSheetView.h"
#include "views/MainContentView.h"
#include "signin/AppAuthenticationGate.h"
#include "views/SignInSheetView.h"
#include "views/SignedOutPanelView.h"

namespace parlendo {
namespace {

void settle() {
    for (int pass = 0; pass < 10; ++pass) QCoreApplication::processEvents();
}

// Keys as the user types them, so the field reports an edit.
void type(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

class SignInSheetViewUiTest : public MacAppStateTest {
  protected:
    SignInSheetViewUiTest() {
        createState();
        view = std::make_unique<
            MainContentView>(*state, clock, [this](std::function<void()> close) -> QWidget* {
            ++presentations;
            return new SignInSheetView(std::make_unique<SignInSheet>(
                SignInSheet::Dependencies{
                    {client, appInfo, storage, refresher, runner, main, clock}, notifications, *gate},
                std::move(close)));
        });
        view->resize(640, 700);
    }
    ~SignInSheetViewUiTest() override {
        view.reset();
        runner.shutdown();
        main.runPending();
    }

    SignedOutPanelView* panel() const {
        auto* sheet = dynamic_cast<SignInSheetView*>(view->signInSheet());
        return sheet ? sheet->accountSheet()->signedOutPanel() : nullptr;
    }
    // Runs the workers' reports until the panel's primary button takes a press again.
    bool settleWork() {
        return main.pumpUntil([&] {
            settle();
            return panel() && panel()->primaryButton()->isEnabled();
        });
    }

    QApplication& app_ = widgetApplication("offscreen");
    FakeAuthClient client{main};
    FakeRefresher refresher{main};
    TaskRunner runner;
    std::shared_ptr<AppAuthenticationGate> gate =
        std::make_shared<AppAuthenticationGate>(client, appInfo, storage, refresher, runner, main);
    int presentations = 0;
    std::unique_ptr<MainContentView> view;
};

TEST_F(SignInSheetViewUiTest, AnEmailCodeSignInThroughTheSheetStoresTheUserAndClosesIt) {
    view->show();
    settle();
    // Shown while nobody is signed in, the content presents the sheet.
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(presentations, 1);
    EXPECT_FALSE(panel()->primaryButton()->isEnabled());
    EXPECT_EQ(panel()->primaryButton()->text(), "Email me a code");

    type(panel()->emailField(), "ada@parlendo.test");
    ASSERT_TRUE(panel()->primaryButton()->isEnabled());
    panel()->primaryButton()->click();
    ASSERT_TRUE(settleWork());
    EXPECT_EQ(client.calls(),
              (std::vector<std::string>{"createSignUp ada@parlendo.test", "prepareEmailVerification sua_1"}));
    EXPECT_TRUE(panel()->codeField()->isVisibleTo(view.get()));
    EXPECT_EQ(panel()->primaryButton()->text(), "Verify code");

    client.setUser(AuthUser{.id = "user_ada"});
    type(panel()->codeField(), "424242");
    panel()->primaryButton()->click();
    ASSERT_TRUE(main.pumpUntil([&] {
        settle();
        return view->signInSheet() == nullptr;
    }));
    EXPECT_EQ(client.count("attemptEmailVerification sua_1 424242"), 1);
    EXPECT_EQ(storage.loadAuthState().userId, "user_ada");
    EXPECT_TRUE(state->isSignedIn.get());
    EXPECT_FALSE(state->showSignIn.get());
}

TEST_F(SignInSheetViewUiTest, AFailureShowsItsMessageAndTheCloseButtonEndsTheSheet) {
    view->show();
    settle();
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(panel()->errorLabel()->isHidden());
    client.failNext("createSignUp", "That address is not allowed.");
    type(panel()->emailField(), "bad@parlendo.test");
    panel()->primaryButton()->click();
    ASSERT_TRUE(settleWork());
    EXPECT_FALSE(panel()->errorLabel()->isHidden());
    EXPECT_EQ(panel()->errorLabel()->text(), "That address is not allowed.");

    // A save without user leaves the sheet open; closing it ends this presentation only.
    storage.saveAuthState(true, std::nullopt);
    main.runPending();
    settle();
    ASSERT_NE(view->signInSheet(), nullptr);
    QToolButton* close = nullptr;
    for (auto* button : view->signInSheet()->findChildren<QToolButton*>()) {
        if (button->accessibleName() == "Close") close = button;
    }
    ASSERT_NE(close, nullptr);
    close->click();
    settle();
    EXPECT_FALSE(state->showSignIn.get());
    EXPECT_EQ(view->signInSheet(), nullptr);
    state->showSignIn = true;
    settle();
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(presentations, 2);
    EXPECT_TRUE(panel()->emailField()->text().isEmpty());
}

}  // namespace
}  // namespace parlendo
