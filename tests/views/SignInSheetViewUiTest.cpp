/*
 * Runs the sign-in sheet from the main content down to the fake client and the storage, with real
 * widgets offscreen. The content presents the sheet when showSignIn is raised and builds it
 * through the fixture's factory; the sheet shows the signed-out panel or the account card. A press
 * starts work on the task runner whose reports come back through the main executor, so tests wait
 * with settleWork() or settleUntilClosed(). A sign-in that yields a user is stored, and that
 * closes the sheet. Client calls can be made to fail, or be held to look at the state in between.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>

#include "WidgetApplication.h"
#include "WidgetDriving.h"
#include "app/MacAppStateFixture.h"
#include "signin/FakeAuthClient.h"
#include "signin/SigninFixture.h"
#include "views/AccountSheetView.h"
#include "views/MainContentView.h"
#include "signin/AppAuthenticationGate.h"
#include "views/SheetPresentation.h"
#include "views/SignInSheetView.h"
#include "views/SignedOutPanelView.h"
#include "views/ProviderButton.h"
#include "views/Spinner.h"

namespace parlendo {
namespace {

// Nothing is shown by the fixture itself, so a test can first prepare the client's user, its
// providers or the stored state and then call show().
class SignInSheetViewUiTest : public MacAppStateTest {
  protected:
    // createState() has to come first, because the content takes *state. The factory passed here
    // runs later, once for each presentation, and receives the callback with which the sheet asks
    // to be closed.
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
    // The view and its sheet go before the runner stops; reports already posted are then run while
    // client, gate and storage still exist.
    ~SignInSheetViewUiTest() override {
        view.reset();
        runner.shutdown();
        main.runPending();
    }

    // A sheet outside the main content, owned by the caller. Its close callback does nothing, so
    // it stays until the caller destroys it.
    std::unique_ptr<SignInSheetView> makeSheet() {
        return std::make_unique<SignInSheetView>(std::make_unique<SignInSheet>(
            SignInSheet::Dependencies{{client, appInfo, storage, refresher, runner, main, clock}, notifications, *gate},
            [] {}));
    }
    // The window with its sheet, which offers Apple and Google.
    void showWithBothProviders() {
        // Google comes first in this list, yet the panel puts Apple first, so the order of the
        // buttons is not taken from the environment.
        client.setEnvironment(AuthEnvironment{
            .socialProviders = {{.strategy = "oauth_google", .enabled = true, .authenticatable = true},
                                {.strategy = "oauth_apple", .enabled = true, .authenticatable = true}},
            .attributes = {}});
        view->show();
        settle();
    }
    // Null while no sheet is presented. Ask again after a sheet has closed instead of keeping the
    // pointer, because a new presentation builds a new view.
    SignInSheetView* sheet() const { return dynamic_cast<SignInSheetView*>(view->signInSheet()); }
    SignedOutPanelView* panel() const { return sheet() ? sheet()->accountSheet()->signedOutPanel() : nullptr; }
    // Runs the workers' reports until the sheet has closed.
    bool settleUntilClosed() {
        return main.pumpUntil([&] {
            settle();
            return view->signInSheet() == nullptr;
        });
    }
    // Runs the workers' reports until the panel's primary button takes a press again.
    bool settleWork() {
        // The button is off while work runs, so being enabled again marks the end of a step. If
        // the sheet closes meanwhile, panel() is null and the condition stays false; use
        // settleUntilClosed() when success ends the sheet.
        return main.pumpUntil([&] {
            settle();
            return panel() && panel()->primaryButton()->isEnabled();
        });
    }

    QApplication& app_ = widgetApplication("offscreen");
    FakeAuthClient client{main};
    FakeRefresher refresher{main};
    TaskRunner runner;
    // The gate's initializer takes client, refresher and runner, so it has to stay declared after
    // them. The sheets made here are given this same gate.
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
    // With no address typed there is nothing to send, so the button starts off; typing one turns
    // it on.
    EXPECT_FALSE(panel()->primaryButton()->isEnabled());
    EXPECT_EQ(panel()->primaryButton()->text(), "Email me a code");

    type(panel()->emailField(), "ada@parlendo.test");
    ASSERT_TRUE(panel()->primaryButton()->isEnabled());
    panel()->primaryButton()->click();
    ASSERT_TRUE(settleWork());
    // The panel opens in sign-up mode: one press creates the sign-up and then asks for the code to
    // be mailed, in that order.
    EXPECT_EQ(client.calls(),
              (std::vector<std::string>{"createSignUp ada@parlendo.test", "prepareEmailVerification sua_1"}));
    EXPECT_TRUE(panel()->codeField()->isVisibleTo(view.get()));
    EXPECT_EQ(panel()->primaryButton()->text(), "Verify code");

    // The user has to be in place before the code is confirmed, since this id is what ends up in
    // the storage.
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
    // Makes the next createSignUp fail with this text, which the panel shows unchanged.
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
    // The button has no accessor on the sheet, so it is found by its accessible name.
    for (auto* button : view->signInSheet()->findChildren<QToolButton*>()) {
        if (button->accessibleName() == "Close") close = button;
    }
    ASSERT_NE(close, nullptr);
    close->click();
    settle();
    EXPECT_FALSE(state->showSignIn.get());
    EXPECT_EQ(view->signInSheet(), nullptr);
    // Raising the flag again calls the factory a second time. The new form is empty, so neither
    // the typed address nor the earlier sheet has survived.
    state->showSignIn = true;
    settle();
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(presentations, 2);
    EXPECT_TRUE(panel()->emailField()->text().isEmpty());
}

TEST_F(SignInSheetViewUiTest, TheSheetIsAWindowModalDialogWithTheKeyboardInTheAddressField) {
    view->show();
    settle();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_TRUE(sheet()->isWindow());
    EXPECT_EQ(sheet()->parentWidget(), view->window());
    EXPECT_EQ(sheet()->windowModality(), Qt::WindowModal);
    EXPECT_GE(sheet()->width(), 440);
    EXPECT_GE(sheet()->height(), 520);
    EXPECT_EQ(sheet()->windowTitle(), "Sign In");
    // focusWidget() is the sheet's own record of which child has the keyboard, so it does not
    // depend on the window being active.
    EXPECT_EQ(sheet()->focusWidget(), panel()->emailField());
    EXPECT_EQ(panel()->emailField()->accessibleName(), "Email address");

    // Escape is the close button.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel()->emailField(), &escape);
    settle();
    EXPECT_EQ(view->signInSheet(), nullptr);
    EXPECT_FALSE(state->showSignIn.get());
}

// Return in either field does what the primary button would: send the code, then verify it; with
// nothing to send it sends nothing.
TEST_F(SignInSheetViewUiTest, ReturnInAFieldSubmitsThePrimaryButtonsStep) {
    view->show();
    settle();
    ASSERT_NE(panel(), nullptr);
    // Sends the key press alone, without modifiers or release, and settles so that its effect can
    // be read.
    const auto press = [](QWidget* field, int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(field, &event);
        settle();
    };
    // Switching to sign-in mode makes the address step call startEmailCodeSignIn instead of
    // createSignUp.
    panel()->modeSegment(BrandedAuthMode::signIn)->click();
    press(panel()->emailField(), Qt::Key_Return);
    main.runPending();
    // The streamed part is evaluated just when the check fails, so front() is not called on the
    // empty list.
    EXPECT_TRUE(client.calls().empty()) << client.calls().front();

    type(panel()->emailField(), "ada@parlendo.test");
    press(panel()->emailField(), Qt::Key_Return);
    ASSERT_TRUE(settleWork());
    EXPECT_EQ(client.count("startEmailCodeSignIn ada@parlendo.test"), 1);
    ASSERT_TRUE(panel()->codeField()->isVisibleTo(view.get()));
    EXPECT_EQ(panel()->primaryButton()->text(), "Verify code");

    client.setUser(AuthUser{.id = "user_ada"});
    type(panel()->codeField(), "424242");
    // Enter on the keypad is another key code than Return, and the field has to accept both.
    press(panel()->codeField(), Qt::Key_Enter);
    ASSERT_TRUE(settleUntilClosed());
    // Two calls for two key presses: a key that triggered its step twice would show up here.
    EXPECT_EQ(client.calls().size(), 2u);
    // rfind() with position 0 can match at the very start only, so this tests the prefix and
    // leaves the arguments open.
    EXPECT_EQ(client.calls().back().rfind("attemptFirstFactor ", 0), 0u) << client.calls().back();
    EXPECT_EQ(storage.loadAuthState().userId, "user_ada");
}

// Each control of the signed-out panel reaches its operation.
TEST_F(SignInSheetViewUiTest, ThePanelsButtonsReachTheirOperations) {
    showWithBothProviders();
    ASSERT_NE(panel(), nullptr);
    const auto& providers = panel()->providerButtons();
    ASSERT_EQ(providers.size(), 2u);
    EXPECT_EQ(providers[0]->accessibleName(), "Sign up with Apple");
    EXPECT_EQ(providers[0]->symbol(), "apple.logo");
    EXPECT_EQ(providers[1]->symbol(), "google.logo");
    // An attempt that still needs a second factor signs nobody in. The sheet stays open, and the
    // loop can try both providers in turn.
    client.providerResult = SignInAttempt{.id = "sia_2", .status = "needs_second_factor"};
    for (std::size_t i = 0; i < 2; ++i) {
        panel()->providerButtons()[i]->click();
        // The button goes off within the click itself, before anything is pumped, and comes back
        // when the answer has arrived.
        EXPECT_FALSE(panel()->providerButtons()[i]->isEnabled());
        ASSERT_TRUE(main.pumpUntil([&] {
            settle();
            return panel()->providerButtons()[i]->isEnabled();
        }));
    }
    EXPECT_EQ(client.calls(),
              (std::vector<std::string>{"signInWithProvider oauth_apple", "signInWithProvider oauth_google"}));
    EXPECT_EQ(panel()->errorLabel()->text(), "That sign-in needs another step. For now, try Apple or email code.");

    // The Mode picker's "Sign in" segment: one call, and the title follows.
    panel()->modeSegment(BrandedAuthMode::signIn)->click();
    settle();
    EXPECT_EQ(panel()->primaryButton()->text(), "Send sign-in code");
    type(panel()->emailField(), "ada@parlendo.test");
    // Holds the answer back until releaseHeld(), so that the working state lasts long enough to be
    // examined.
    client.holdNext("startEmailCodeSignIn");
    panel()->primaryButton()->click();
    settle();
    // Working: the spinner in the primary button, the providers off.
    EXPECT_TRUE(panel()->primarySpinner()->isSpinning());
    EXPECT_TRUE(panel()->primaryButton()->text().isEmpty());
    // The spinner replaces the visible title, so the accessible name has to keep it for screen
    // readers.
    EXPECT_EQ(panel()->primaryButton()->accessibleName(), "Send sign-in code");
    EXPECT_FALSE(panel()->providerButtons()[0]->isEnabled());
    client.releaseHeld();
    ASSERT_TRUE(settleWork());
    EXPECT_FALSE(panel()->primarySpinner()->isSpinning());
    EXPECT_EQ(client.count("startEmailCodeSignIn ada@parlendo.test"), 1);
    // Once the code has been sent, the keyboard moves to the code field without a click.
    EXPECT_EQ(sheet()->focusWidget(), panel()->codeField());

    // Going back keeps the mode and the typed address; just the code step disappears.
    panel()->useDifferentEmailButton()->click();
    settle();
    EXPECT_FALSE(panel()->codeField()->isVisibleTo(sheet()));
    EXPECT_EQ(panel()->primaryButton()->text(), "Send sign-in code");
    EXPECT_EQ(panel()->emailField()->text(), "ada@parlendo.test");
}

// Opened again while signed in, as the settings sheet's account card does: the account card, its
// sign-out and "Done".
TEST_F(SignInSheetViewUiTest, TheAccountCardSignsOutAndDoneCloses) {
    // The client supplies the name and address on the card, the storage says that someone is
    // signed in. Both are set before show(), so the content starts out signed in.
    client.setUser(AuthUser{.id = "user_ada", .firstName = "Ada", .primaryEmailAddress = "ada@parlendo.test"});
    storage.saveAuthState(true, std::string("user_ada"));
    main.runPending();
    view->show();
    settle();
    EXPECT_EQ(view->signInSheet(), nullptr);  // signed in: nothing asks for the sheet
    state->showSignIn = true;
    settle();
    ASSERT_NE(sheet(), nullptr);
    AccountSheetView* account = sheet()->accountSheet();
    EXPECT_TRUE(account->nameLabel()->isVisibleTo(sheet()));
    EXPECT_EQ(account->nameLabel()->text(), "Ada");
    EXPECT_EQ(account->emailLabel()->text(), "ada@parlendo.test");
    account->doneButton()->click();
    settle();
    EXPECT_EQ(view->signInSheet(), nullptr);
    // "Done" just closes; the user stays signed in, which the next presentation relies on.
    EXPECT_EQ(client.count("signOut"), 0);

    state->showSignIn = true;
    settle();
    // The earlier card belonged to the sheet that was closed, so the pointer is fetched anew.
    account = sheet()->accountSheet();
    client.holdNext("signOut");
    account->signOutButton()->click();
    // Pressed twice with nothing run in between; the count of 1 at the end shows that the second
    // press started no further sign-out.
    account->signOutButton()->click();
    settle();
    EXPECT_TRUE(account->signOutSpinner()->isSpinning());
    EXPECT_FALSE(account->signOutButton()->isEnabled());
    // A sign-out still waiting for its answer does not keep the user in the sheet.
    EXPECT_TRUE(account->doneButton()->isEnabled());
    client.releaseHeld();
    // Nobody presses "Done" here: the completed sign-out closes the sheet by itself.
    ASSERT_TRUE(settleUntilClosed());
    EXPECT_EQ(client.count("signOut"), 1);
    EXPECT_EQ(storage.loadAuthState().userId, std::nullopt);
}

// The sheet follows its content: it grows with the code step, never past the screen's available
// height (beyond it the column scrolls), and what just appeared (the code to type, then the
// error) is in sight without the user scrolling.
TEST_F(SignInSheetViewUiTest, TheSheetGrowsToTheScreenAndBringsWhatAppearsIntoSight) {
    showWithBothProviders();
    ASSERT_NE(panel(), nullptr);
    // The available area leaves out what the desktop reserves, such as a panel or dock, so it can
    // be smaller than the screen.
    const QRect screen = sheet()->screen()->availableGeometry();
    // Kept for comparison: the code step adds a field, and the sheet must end up taller than this.
    const int opened = sheet()->height();
    EXPECT_TRUE(inSight(panel()->primaryButton()));
    EXPECT_LE(sheet()->frameGeometry().bottom(), screen.bottom());

    type(panel()->emailField(), "ada@parlendo.test");
    panel()->primaryButton()->click();
    ASSERT_TRUE(settleWork());
    // settleWork() returns as soon as the button is enabled, so one more round lets the new size
    // and scroll position take hold.
    settle();
    EXPECT_GT(sheet()->height(), opened);
    EXPECT_LE(sheet()->height(), screen.height());
    EXPECT_GE(sheet()->geometry().top(), screen.top());
    // frameGeometry() includes the window frame, which height() leaves out, so the bottom edge is
    // checked in addition to the height.
    EXPECT_LE(sheet()->frameGeometry().bottom(), screen.bottom());
    EXPECT_TRUE(inSight(panel()->codeField()));
    EXPECT_TRUE(inSight(panel()->primaryButton()));
    EXPECT_EQ(panel()->primaryButton()->text(), "Verify code");

    // A refused code leaves the panel at the same step and adds the error below what was there,
    // which makes the content longer once more.
    client.failNext("attemptEmailVerification", "Incorrect code");
    type(panel()->codeField(), "123456");
    panel()->primaryButton()->click();
    ASSERT_TRUE(settleWork());
    settle();
    EXPECT_EQ(panel()->errorLabel()->text(), "Incorrect code");
    EXPECT_TRUE(inSight(panel()->errorLabel()));
    EXPECT_LE(sheet()->frameGeometry().bottom(), screen.bottom());
}

// Over an owner smaller than the sheet (the settings sheet's 500 × 400), the sheet still opens
// whole: its height follows the content, never the owner.
TEST_F(SignInSheetViewUiTest, OverASmallOwnerTheWholeFormIsInSight) {
    // The owner is declared before the sheet and is therefore destroyed after it. If presenting
    // makes it the sheet's parent, the reverse order would delete the sheet twice.
    QDialog owner;
    owner.resize(500, 400);
    owner.show();
    std::unique_ptr<SignInSheetView> own = makeSheet();
    presentAsSheet(*own, owner);
    settle();
    SignedOutPanelView* form = own->accountSheet()->signedOutPanel();
    EXPECT_EQ(form->primaryButton()->text(), "Email me a code");
    EXPECT_TRUE(inSight(form->emailField()));
    EXPECT_TRUE(inSight(form->primaryButton()));
    EXPECT_TRUE(inSight(own->accountSheet()->doneButton()));
    // A height above the owner's 400 shows that the sheet was not cut to the window it stands
    // over.
    EXPECT_GT(own->height(), owner.height());
}

}  // namespace
}  // namespace parlendo
