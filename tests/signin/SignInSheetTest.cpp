/*
 * Drives the sign-in sheet and its account model through a scripted client, and compares the panel
 * and layout values computed from them with what a user should see. Work runs on a task runner's
 * workers and comes back through a main executor that moves only when a test pumps it, so a state
 * in between can be examined. Panels and layouts are snapshots: after each change the tests take a
 * new one. Saving the stored auth state is what closes the sheet, and two counters record the
 * closings and completions.
 */
#include "signin/SignInSheet.h"

#include <gtest/gtest.h>

#include "FakeAuthClient.h"
#include "SigninFixture.h"
#include "signin/AccountSheetLayout.h"
#include "signin/SignedOutPanel.h"

namespace parlendo {
namespace {

class SignInSheetTest : public ::testing::Test {
  protected:
    // The sheet goes first, then the workers stop, and last the main-thread work still queued is
    // run while the members it may refer to exist.
    ~SignInSheetTest() override {
        sheet.reset();
        runner.shutdown();
        main.runPending();
    }
    void open(AuthClient& authClient, const AppInfo& info) {
        gate =
            std::make_shared<AppAuthenticationGate>(authClient, info, parts.storage, refresher, runner, main);
        // The sheet gets the gate by reference, so the gate is built first and kept in the
        // fixture. The two callbacks are counted apart because not every closing is a completion.
        sheet = std::make_unique<SignInSheet>(
            SignInSheet::Dependencies{{authClient, info, parts.storage, refresher, runner, main, clock},
                                      parts.notifications,
                                      *gate},
            [this] { ++closings; }, [this] { ++completions; });
        sheet->appear();
    }
    // Valid only while the sheet is open: the model is reached through the sheet, and the
    // reference must not be kept across a reset.
    BrandedAccountExperience& account() { return *sheet->account(); }
    SignedOutPanel panel() { return SignedOutPanel::of(account()); }
    // Pumps the main executor until the running operation has reported back. Returns false if it
    // never does, so callers assert on it.
    bool settle() {
        return main.pumpUntil([&] { return !account().state().get().isWorking; });
    }

    // The executor, clock and storage come before the objects that take references to them, and so
    // are destroyed after them.
    ManualMainExecutor main;
    FakeClock clock;
    StorageParts parts{clock};
    AppInfo withKey{PropertyDictionary{{"ClerkPublishableKey", "pk_test_cGFybGVuZG8udGVzdCQ"}}};
    FakeAuthClient client{main};
    FakeRefresher refresher{main};
    TaskRunner runner;
    std::shared_ptr<AppAuthenticationGate> gate;
    std::unique_ptr<SignInSheet> sheet;
    int closings = 0;
    int completions = 0;
};

TEST_F(SignInSheetTest, ClosesOnlyWhenTheStoredStateNamesAUser) {
    open(client, withKey);
    parts.storage.saveAuthState(true, std::nullopt);  // a sign-out: the sheet stays
    // Queued work is run before the check, so that zero closings cannot simply mean a notification
    // still waiting.
    main.runPending();
    EXPECT_EQ(closings, 0);
    // The flag is false here, yet the sheet closes: the user id decides, not the flag.
    parts.storage.saveAuthState(false, "user_a");
    main.runPending();
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(completions, 1);

    // Any later save that still names a user closes it again; the close button skips onComplete.
    parts.storage.saveAuthState(true, "user_a");
    main.runPending();
    EXPECT_EQ(closings, 2);
    sheet->close();
    EXPECT_EQ(closings, 3);
    // Three closings but two completions: both saves that named a user ran both callbacks, while
    // the close button ran only the first.
    EXPECT_EQ(completions, 2);

    // Gone: notifications reach it no more.
    sheet.reset();
    parts.storage.saveAuthState(true, "user_b");
    main.runPending();
    EXPECT_EQ(closings, 3);
}

TEST_F(SignInSheetTest, SignedOutPanelStateTable) {
    open(client, withKey);
    // Loading: Apple alone, e-mail code on, the loading row as well.
    SignedOutPanel loading = panel();
    // The fake's refreshEnvironment() stores nothing, so the panel stays in its loading state
    // until the test sets an environment.
    EXPECT_TRUE(loading.showsLoadingRow);
    ASSERT_EQ(loading.providers.size(), 1u);
    EXPECT_EQ(loading.providers[0].title, "Sign up with Apple");
    EXPECT_EQ(loading.providers[0].symbol, "apple.logo");
    EXPECT_TRUE(loading.showsOrDivider);
    EXPECT_TRUE(loading.showsEmailBlock);
    EXPECT_EQ(loading.primaryTitle, "Email me a code");
    EXPECT_FALSE(loading.primaryEnabled);
    EXPECT_FALSE(loading.primaryEmphasised);
    EXPECT_FALSE(loading.modeSwitch);  // never in the settings placement

    // Loaded: the enabled providers, Google with its mark.
    client.setEnvironment(
        AuthEnvironment{.socialProviders = {{.strategy = "oauth_google",
                                             .enabled = true,
                                             .authenticatable = true,
                                             .name = "Google",
                                             .logoUrl = "https://img.test/google.png"}},
                        .attributes = {{"email_address", {.enabled = true, .usedForFirstFactor = true}}}});
    // No change was raised for the new environment; a new snapshot finds it by asking the client.
    SignedOutPanel loaded = panel();
    EXPECT_FALSE(loaded.showsLoadingRow);
    ASSERT_EQ(loaded.providers.size(), 1u);
    EXPECT_EQ(loaded.providers[0].title, "Sign up with Google");
    EXPECT_EQ(loaded.providers[0].symbol, "google.logo");

    // The Mode picker changes only the mode and the primary title.
    account().setAuthMode(BrandedAuthMode::signIn);
    // An address of spaces alone counts as empty and keeps the button off.
    account().setEmailAddress("   ");
    EXPECT_FALSE(panel().primaryEnabled);
    account().setEmailAddress("ada@parlendo.test");
    SignedOutPanel ready = panel();
    EXPECT_EQ(ready.primaryTitle, "Send sign-in code");
    // The provider title still says "Sign up" although the mode is now sign-in: in this placement
    // it does not follow the picker.
    EXPECT_EQ(ready.providers[0].title, "Sign up with Google");
    EXPECT_TRUE(ready.primaryEnabled);
    EXPECT_TRUE(ready.primaryEmphasised);

    // Working: buttons off, the spinner on. The primary button started the e-mail sign-in.
    account().submitEmailStep();
    // Taken before the main executor is pumped, so the model is still working even if the worker
    // has already got its answer.
    SignedOutPanel working = panel();
    EXPECT_TRUE(working.primaryShowsSpinner);
    EXPECT_FALSE(working.primaryEnabled);
    EXPECT_FALSE(working.providers[0].enabled);
    ASSERT_TRUE(settle());
    EXPECT_EQ(client.count("startEmailCodeSignIn ada@parlendo.test"), 1);

    // Pending code: named by the address the code went to; the button verifies even without a code.
    account().setEmailAddress("other@parlendo.test");
    // Editing the address while a code is pending must not change where the panel says the code
    // went.
    SignedOutPanel pending = panel();
    EXPECT_EQ(pending.verificationText, "Code sent to ada@parlendo.test");
    EXPECT_EQ(pending.primaryTitle, "Verify code");
    EXPECT_TRUE(pending.primaryEnabled);
    EXPECT_TRUE(pending.primaryEmphasised);
    EXPECT_TRUE(pending.showsUseDifferentEmail);
    account().setVerificationCode("424242");
    // Any status the model cannot finish with would do for an error; this one asks for a second
    // factor, so the right code still does not sign the user in.
    client.statusAfterCode = "needs_second_factor";
    account().submitEmailStep();
    ASSERT_TRUE(settle());
    // "sia_1" is the id the fake gave when the code was requested, so the model kept that attempt
    // and passed it on with the code.
    EXPECT_EQ(client.count("attemptFirstFactor sia_1 424242"), 1);

    // Error: shown when not empty.
    ASSERT_TRUE(account().state().get().errorMessage);
    // The message is compared with the model's own, so its wording can change without breaking
    // this test.
    EXPECT_EQ(panel().errorText, account().state().get().errorMessage);
    account().useDifferentEmail();
    SignedOutPanel fresh = panel();
    EXPECT_FALSE(fresh.verificationText);
    EXPECT_FALSE(fresh.errorText);

    // A provider button starts the browser sign-in.
    account().signInWithProvider(loaded.providers[0].provider);
    // The provider comes from the older snapshot, whose values stay usable. The wait is for the
    // recorded call, since a worker makes it some time after the button returns.
    EXPECT_TRUE(main.pumpUntil([&] { return client.count("signInWithProvider oauth_google") == 1; }));

    // E-mail code off: no divider, picker or e-mail section.
    client.setEnvironment(AuthEnvironment{
        .socialProviders =
            {{.strategy = "oauth_google", .enabled = true, .authenticatable = true, .name = "Google"}},
        .attributes = {{"email_address", {.enabled = false, .usedForFirstFactor = false}}}});
    SignedOutPanel noEmail = panel();
    EXPECT_FALSE(noEmail.showsEmailBlock);
    EXPECT_FALSE(noEmail.showsOrDivider);
}

TEST_F(SignInSheetTest, ProviderTitlesAndTheOnboardingSwitchLine) {
    EXPECT_EQ(SignedOutPanel::providerButtonTitle(OAuthProvider::apple, true), "Log in with Apple");
    EXPECT_EQ(SignedOutPanel::providerButtonTitle(OAuthProvider::google, false), "Sign up with Google");
    for (const bool loginMode : {false, true}) {
        // Built without a sheet, since the switch line belongs to the onboarding placement. The
        // client has no environment, so Apple is the provider shown, and here its title does
        // follow the login mode.
        auto onboarding =
            BrandedAccountExperience::create({client, withKey, parts.storage, refresher, runner, main, clock},
                                             AccountExperiencePlacement::onboarding, loginMode, [] {});
        const SignedOutPanel shown = SignedOutPanel::of(*onboarding);
        // The switch is optional, so the test stops here rather than reading an empty value below.
        ASSERT_TRUE(shown.modeSwitch);
        // The line offers the opposite of the current mode: in login mode it asks "New here?" and
        // leads to sign-up.
        EXPECT_EQ(shown.modeSwitch->prompt, loginMode ? "New here?" : "Already have an account?");
        EXPECT_EQ(shown.modeSwitch->action, loginMode ? "Sign up" : "Log in");
        EXPECT_EQ(shown.providers[0].title, loginMode ? "Log in with Apple" : "Sign up with Apple");
    }
}

TEST_F(SignInSheetTest, AccountSheetLayoutFollowsTheClientUser) {
    open(client, withKey);
    AccountSheetLayout out = AccountSheetLayout::of(account());
    EXPECT_FALSE(out.showsSignedInCard);
    EXPECT_EQ(out.title, "Your account");
    EXPECT_EQ(out.subtitle, "Use Apple, Google, or email code to keep your setup tied to you.");

    client.setUser(AuthUser{.id = "user_a", .firstName = "Ada", .lastName = "Lovelace"});
    // The layout follows the client's user; no auth state has been saved, so the sheet stays open
    // behind the card.
    AccountSheetLayout in = AccountSheetLayout::of(account());
    EXPECT_TRUE(in.showsSignedInCard);
    EXPECT_EQ(in.title, "Signed in");
    EXPECT_EQ(in.subtitle, "Manage your sign-in without dropping into Clerk's default UI.");
    EXPECT_EQ(in.displayName, "Ada Lovelace");
    EXPECT_EQ(in.initials, "AL");
    EXPECT_EQ(in.email, std::nullopt);  // no address line
    EXPECT_TRUE(in.signOutEnabled);

    // Held, so that the sheet is seen while the sign-out runs on its worker.
    client.holdNext("signOut");
    // The fake clears its user on the worker, without waiting for the main executor. Unheld, the
    // card could be gone before the snapshot below is taken.
    account().signOut();
    AccountSheetLayout signingOut = AccountSheetLayout::of(account());
    EXPECT_TRUE(signingOut.signOutShowsSpinner);
    EXPECT_FALSE(signingOut.signOutEnabled);
    client.releaseHeld();
    ASSERT_TRUE(settle());
    EXPECT_EQ(client.count("signOut"), 1);
    // Settling also delivered the end of the sign-out to the model, so both the card and the
    // working state are gone.
    EXPECT_FALSE(AccountSheetLayout::of(account()).showsSignedInCard);
    EXPECT_EQ(closings, 1);  // the account sheet dismissed the sign-in sheet
}

// Uses the real client, left unconfigured because the app's key is still an unexpanded build
// setting. The sheet must remain usable and answer an attempt with an error.
TEST_F(SignInSheetTest, WorksWithoutAConfiguredClient) {
    CurlLibrary curl;
    CurlTransport transport{curl};
    InMemorySecretStore secrets;
    ScriptedUrlOpener opener{transport};
    ClerkClient unconfigured{transport, secrets, opener, main, clock};
    const AppInfo noKey{PropertyDictionary{{"ClerkPublishableKey", "$(CLERK_PUBLISHABLE_KEY)"}}};
    open(unconfigured, noKey);
    main.runPending();
    EXPECT_FALSE(unconfigured.isConfigured());
    const SignedOutPanel shown = panel();
    // No environment exists here either, but with no configured client there is nothing to wait
    // for, so the loading row is absent.
    EXPECT_FALSE(shown.showsLoadingRow);
    EXPECT_EQ(shown.providers.size(), 1u);
    EXPECT_TRUE(shown.showsEmailBlock);
    account().setEmailAddress("ada@parlendo.test");
    account().submitEmailStep();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(panel().errorText.has_value());
    // The attempt ended in the error alone: no browser page was opened and no user was stored.
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(parts.storage.loadAuthState().userId, std::nullopt);
    // The sheet refers to the client declared in this test, which is destroyed before the
    // fixture's destructor runs, so the sheet must go now.
    sheet.reset();
}

}  // namespace
}  // namespace parlendo
