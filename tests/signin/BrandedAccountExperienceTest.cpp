/*
 * Drives a BrandedAccountExperience through email-code, provider, completion and sign-out flows,
 * with fakes for the auth client, the refresher and the clock. A test sets what the fakes will
 * answer, calls the model, pumps the main executor until the work ends, and then compares the
 * model's state, the client's recorded calls, the refresh reasons and the stored auth state. Work
 * finishes only as the executor is pumped, so results are read after a wait, while checks placed
 * before one cover what the model does at once. Both completion paths meet in the stored user id,
 * a refresh reason and the dismissal count.
 */
#include <gtest/gtest.h>

#include "FakeAuthClient.h"
#include "SigninFixture.h"
#include "signin/BrandedAccountExperience.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;

// Members are built in declaration order, so main and clock come before the parts, client and
// refresher that take them. The model comes last, so the fixture lets go of it before the objects
// it was created with are destroyed.
class BrandedAccountExperienceTest : public ::testing::Test {
  protected:
    BrandedAccountExperienceTest() {
        model = BrandedAccountExperience::create(
            {client, appInfo, parts.storage, refresher, runner, main, clock},
            AccountExperiencePlacement::settings, false, [this] { ++dismissals; });
    }
    // Stops the runner first, then runs what is still queued on main. Members are destroyed only
    // after this body, so that queued work can still reach the model and the fakes.
    ~BrandedAccountExperienceTest() override {
        runner.shutdown();
        main.runPending();
    }

    const AccountExperienceState& state() const { return model->state().get(); }
    // Waits for both flags, because an accepted sign-in goes on to completion, and the stored id
    // and refresh reason are ready only after that. The result is that of pumpUntil, so callers
    // assert it before they read any state.
    bool settle() {
        return main.pumpUntil([&] { return !state().isWorking && !state().isFinalizingAuthentication; });
    }
    std::optional<std::string> storedUserId() { return parts.storage.loadAuthState().userId; }
    // Leaves a sign-in waiting for its code. A failed ASSERT_TRUE returns from this helper only,
    // and the calling test goes on with its next line.
    void pendingSignIn() {
        model->setAuthMode(BrandedAuthMode::signIn);
        model->setEmailAddress("ada@parlendo.test");
        model->submitEmailStep();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(state().verificationState);
    }

    ManualMainExecutor main;
    FakeClock clock;
    StorageParts parts{clock};
    AppInfo appInfo{PropertyDictionary{{"ClerkPublishableKey", "pk_test_cGFybGVuZG8udGVzdCQ"}}};
    FakeAuthClient client{main};
    FakeRefresher refresher{main};
    TaskRunner runner;
    int dismissals = 0;
    std::shared_ptr<BrandedAccountExperience> model;
};

TEST_F(BrandedAccountExperienceTest, RequestsACodeForTheTrimmedAddressInEitherMode) {
    EXPECT_FALSE(model->canSendCode());
    model->setEmailAddress(" \n ");
    EXPECT_FALSE(model->canSendCode());
    // Asking directly, past the canSendCode check, must not reach the client either when the
    // address is only whitespace.
    model->requestEmailCode();
    EXPECT_TRUE(client.calls().empty());

    model->setEmailAddress("  ada@parlendo.test\n");
    // A leftover code, set so that the empty verificationCode further down shows that requesting a
    // new code clears it.
    model->setVerificationCode("old");
    EXPECT_TRUE(model->canSendCode());
    model->submitEmailStep();  // createAccount is the initial mode
    EXPECT_TRUE(state().isWorking);
    EXPECT_FALSE(model->canSendCode());
    model->submitEmailStep();  // ignored while working
    ASSERT_TRUE(settle());
    // One create and one prepare prove that the second submit was dropped. The prepare call
    // carries sua_1, the id of the attempt just created.
    EXPECT_EQ(client.calls(),
              (std::vector<std::string>{"createSignUp ada@parlendo.test", "prepareEmailVerification sua_1"}));
    ASSERT_TRUE(state().verificationState);
    EXPECT_EQ(std::get<PendingEmailSignUp>(*state().verificationState).emailAddress, "ada@parlendo.test");
    EXPECT_EQ(state().verificationCode, "");

    model->useDifferentEmail();
    EXPECT_FALSE(state().verificationState);
    // Going back keeps the text exactly as typed. Only the request and the pending attempt hold
    // the trimmed address.
    EXPECT_EQ(state().emailAddress, "  ada@parlendo.test\n");
    model->setAuthMode(BrandedAuthMode::signIn);
    model->submitEmailStep();
    ASSERT_TRUE(settle());
    EXPECT_EQ(client.count("startEmailCodeSignIn ada@parlendo.test"), 1);
    EXPECT_TRUE(std::holds_alternative<PendingEmailSignIn>(*state().verificationState));

    // A sign-up created but not prepared is dropped.
    model->useDifferentEmail();
    model->setAuthMode(BrandedAuthMode::createAccount);
    // Fails the second of the two sign-up calls, so an attempt already exists when the error
    // arrives. The message is shown, but no code entry may open for it.
    client.failNext("prepareEmailVerification", "Too many codes.");
    model->submitEmailStep();
    ASSERT_TRUE(settle());
    EXPECT_EQ(state().errorMessage, "Too many codes.");
    EXPECT_FALSE(state().verificationState);
}

TEST_F(BrandedAccountExperienceTest, AWrongCodeKeepsTheCodePendingForAnotherTry) {
    pendingSignIn();
    // Three spaces trim to nothing, so the submit neither sets isWorking nor sends an attempt, and
    // the pending sign-in stays as it was.
    model->setVerificationCode("   ");
    model->submitEmailStep();
    EXPECT_FALSE(state().isWorking);
    EXPECT_EQ(client.count("attemptFirstFactor"), 0);

    client.failNext("attemptFirstFactor", "Incorrect code");
    model->setVerificationCode(" 111111 ");
    model->submitEmailStep();
    ASSERT_TRUE(settle());
    EXPECT_EQ(state().errorMessage, "Incorrect code");
    EXPECT_TRUE(state().verificationState);
    // The rejected code stays in the field as typed, spaces included, so the person can correct
    // it.
    EXPECT_EQ(state().verificationCode, " 111111 ");

    // The client needs a user before the accepted attempt, because completion has to find one to
    // store.
    client.setUser(AuthUser{.id = "user_ada"});
    model->setVerificationCode("424242");
    model->setAuthMode(BrandedAuthMode::createAccount);  // the pending attempt decides, not the mode
    model->submitEmailStep();
    ASSERT_TRUE(settle());
    // Both the failed 111111 and the accepted 424242 went to sia_1, so the retry used the pending
    // attempt and did not start another.
    EXPECT_EQ(client.count("attemptFirstFactor sia_1 "), 2);
    EXPECT_EQ(state().errorMessage, std::nullopt);
    EXPECT_EQ(storedUserId(), "user_ada");
    EXPECT_EQ(refresher.now, std::vector<std::string>{"auth_completed_sign_in"});
    EXPECT_EQ(dismissals, 1);
}

TEST_F(BrandedAccountExperienceTest, UnfinishedCodeVerificationsExplainThemselves) {
    struct Case {
        BrandedAuthMode mode;
        std::string status;
        std::optional<std::string> message;
        std::vector<std::string> refreshes;
    };
    const std::vector<Case> cases = {
        {BrandedAuthMode::signIn,
         "needs_second_factor",
         "That sign-in isn\u2019t complete yet. Try a fresh code.",
         {}},
        {BrandedAuthMode::createAccount,
         "missing_requirements",
         "This account setup needs extra required fields in Clerk. Apple or Google will be smoother for now.",
         {}},
        {BrandedAuthMode::createAccount,
         "abandoned",
         "That sign-up isn\u2019t complete yet. Try a fresh code.",
         {}},
        {BrandedAuthMode::createAccount, "complete", std::nullopt, {"auth_completed_registration"}},
    };
    // The user is present in all four cases, so only the attempt's status can keep the first three
    // from completing.
    client.setUser(AuthUser{.id = "user_new"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        refresher.now.clear();
        // The previous case leaves its verification pending. Without this reset, submitEmailStep
        // would submit a code for the old attempt when the case needs a new one.
        model->useDifferentEmail();
        model->setAuthMode(c.mode);
        model->setEmailAddress("bo@parlendo.test");
        model->submitEmailStep();
        ASSERT_TRUE(settle());
        client.statusAfterCode = c.status;
        model->setVerificationCode("424242");
        model->submitEmailStep();
        ASSERT_TRUE(settle());
        EXPECT_EQ(state().errorMessage, c.message);
        EXPECT_EQ(refresher.now, c.refreshes);
        // This holds for the complete case too: finishing a sign-up does not clear the pending
        // verification.
        EXPECT_EQ(state().verificationState.has_value(), true);
    }
}

TEST_F(BrandedAccountExperienceTest, ProviderResultsEndInCompletionOrAMessage) {
    struct Case {
        OAuthProvider provider;
        SignInOrUp result;
        std::optional<std::string> message;
        std::vector<std::string> refreshes;
    };
    const std::vector<Case> cases = {
        {OAuthProvider::google,
         SignUpAttempt{.id = "s", .status = "missing_requirements"},
         "This sign-up needs extra required fields in Clerk. Adjust the Clerk settings or use Apple instead.",
         {}},
        {OAuthProvider::apple,
         SignUpAttempt{.id = "s", .status = "missing_requirements"},
         "This sign-up needs extra required fields in Clerk. Adjust the Clerk settings or use Apple instead.",
         {}},
        {OAuthProvider::google,
         SignUpAttempt{.id = "s", .status = "abandoned"},
         "That sign-up needs another step. Try Apple or email code.",
         {}},
        {OAuthProvider::google,
         SignInAttempt{.id = "s", .status = "needs_second_factor"},
         "That sign-in needs another step. For now, try Apple or email code.",
         {}},
        {OAuthProvider::apple,
         SignInAttempt{.id = "s", .status = "complete"},
         std::nullopt,
         {"auth_completed_sign_in"}},
        {OAuthProvider::google,
         SignUpAttempt{.id = "s", .status = "complete"},
         std::nullopt,
         {"auth_completed_registration"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.value_or("complete"));
        refresher.now.clear();
        // A user exists only where completion is expected. The cases with a message must therefore
        // stop at the status, and nothing may be stored for them.
        client.setUser(c.message ? std::nullopt : std::optional(AuthUser{.id = "user_p"}));
        client.providerResult = c.result;
        model->signInWithProvider(c.provider);
        ASSERT_TRUE(settle());
        EXPECT_EQ(state().errorMessage, c.message);
        EXPECT_EQ(refresher.now, c.refreshes);
        EXPECT_EQ(storedUserId(), c.message ? std::nullopt : std::optional<std::string>("user_p"));
        // Clears the stored id after each case. Otherwise user_p from the Apple sign-in would
        // still be there, and the last case would pass without storing anything.
        parts.storage.saveAuthState(true, std::nullopt);
    }
    EXPECT_EQ(client.count("signInWithProvider oauth_apple"), 2);
    EXPECT_EQ(client.count("signInWithProvider oauth_google"), 4);

    // A provider sign-in abandons a pending code, and a failure does not bring it back.
    pendingSignIn();
    model->setVerificationCode("123");
    client.failNext("signInWithProvider", "The user cancelled the sign-in.");
    model->signInWithProvider(OAuthProvider::google);
    // Checked before any pumping: the pending code is dropped as the provider sign-in starts, not
    // when its result comes in.
    EXPECT_FALSE(state().verificationState);
    ASSERT_TRUE(settle());
    EXPECT_EQ(state().errorMessage, "The user cancelled the sign-in.");
    EXPECT_FALSE(state().verificationState);
    EXPECT_EQ(state().verificationCode, "");
}

TEST_F(BrandedAccountExperienceTest, CompletionWaitsForTheUserAtMostEightSeconds) {
    bool finished = false;
    const auto complete = [&] {
        finished = false;
        // The false argument marks a sign-in, which ends in the reason auth_completed_sign_in.
        // With true the reason is auth_completed_registration.
        model->completeAuthentication("email_code", false, [&] { finished = true; });
    };
    // Polls every 250 ms until `finished`, moving the wall clock with virtual time.
    const auto wait = [&](double limitSeconds) {
        // Each round waits until one timer is pending, then moves the wall clock before the
        // executor, so work started by the timer reads the new time. The limit is inclusive:
        // wait(0) allows one round, and wait(0.5) allows three, at 0, 0.25 and 0.5.
        for (double waited = 0; waited <= limitSeconds && !finished; waited += 0.25) {
            if (!main.pumpUntil([&] { return finished || main.pendingCount() == 1; })) return false;
            clock.advance(0.25);
            main.advanceBy(250ms);
        }
        return main.pumpUntil([&] { return finished; });
    };

    // The user is already there (padded): stored trimmed, without a single refresh.
    client.setUser(AuthUser{.id = "  user_a \n"});
    complete();
    ASSERT_TRUE(wait(0));
    EXPECT_EQ(storedUserId(), "user_a");
    EXPECT_EQ(client.count("refreshClient"), 0);

    // The user shows up through a refresh three seconds later.
    parts.storage.saveAuthState(true, std::nullopt);
    client.setUser(std::nullopt);
    const Date start = clock.now();
    // Each refresh checks the wall clock, and the user appears at the first one that runs three or
    // more seconds after the start. wait(4) leaves room for a few more polls.
    client.onRefreshClient = [&] {
        if (clock.now().secondsSinceReference - start.secondsSinceReference >= 3)
            client.setUser(AuthUser{.id = "user_b"});
    };
    complete();
    ASSERT_TRUE(wait(4));
    EXPECT_EQ(storedUserId(), "user_b");
    EXPECT_EQ(state().errorMessage, std::nullopt);

    // Another path (the gate) stores the user while the wait runs.
    client.onRefreshClient = nullptr;
    client.setUser(std::nullopt);
    complete();
    // Stored after the wait began, so it counts as the user signing in now. The padding checks
    // that this path trims the id as well.
    parts.storage.saveAuthState(true, " user_c ");
    ASSERT_TRUE(wait(0.5));
    EXPECT_EQ(storedUserId(), "user_c");
    EXPECT_EQ(refresher.now.back(), "auth_completed_sign_in");

    // A user left stored from before the wait is not taken for the one signing in now.
    client.onRefreshClient = [&] { client.setUser(AuthUser{.id = "user_d"}); };
    // At this point user_c is still stored from the step before. Had the wait accepted it, user_d
    // would never replace it.
    complete();
    ASSERT_TRUE(wait(0.5));
    EXPECT_EQ(storedUserId(), "user_d");
    client.onRefreshClient = nullptr;
    client.setUser(std::nullopt);

    // Nothing ever yields a user.
    parts.storage.saveAuthState(true, std::nullopt);
    const int dismissedBefore = dismissals;
    const Date waitStart = clock.now();
    complete();
    ASSERT_TRUE(wait(9));
    // The wait must last the full eight seconds, and polling every 250 ms may carry it slightly
    // past them. The limit of 9 lets the model end the wait before the helper gives up.
    EXPECT_GE(clock.now().secondsSinceReference - waitStart.secondsSinceReference, 8.0);
    EXPECT_LT(clock.now().secondsSinceReference - waitStart.secondsSinceReference, 8.5);
    EXPECT_EQ(state().errorMessage, std::string(BrandedAccountExperience::kNeverConfirmedMessage));
    EXPECT_EQ(dismissals, dismissedBefore);
    EXPECT_FALSE(state().isFinalizingAuthentication);

    // The deadline is on the steady clock: a wall clock set a day ahead does not end the wait.
    parts.storage.saveAuthState(true, "user_e");  // stale: stored before the wait
    complete();
    // The jump of 86400 seconds, one day, comes after the wait has begun. A wait ended by it would
    // leave user_e stored, so finding user_f shows that polling went on.
    clock.setNow(Date{clock.now().secondsSinceReference + 86400});
    client.onRefreshClient = [&] { client.setUser(AuthUser{.id = "user_f"}); };
    ASSERT_TRUE(wait(0.5));
    EXPECT_EQ(storedUserId(), "user_f");
}

TEST_F(BrandedAccountExperienceTest, ARefreshFailureShowsButKeepsTheSignIn) {
    client.setUser(AuthUser{.id = "user_a"});
    refresher.failure = "Upstream error (502): bad gateway";
    bool finished = false;
    model->completeAuthentication("google", true, [&] { finished = true; });
    // A second completion while one runs is ignored.
    bool secondFinished = false;
    model->completeAuthentication("google", true, [&] { secondFinished = true; });
    // The second callback has already run before anything is pumped, so a caller is not left
    // waiting. The single refresh reason below shows that it started no work.
    EXPECT_TRUE(secondFinished);
    ASSERT_TRUE(main.pumpUntil([&] { return finished; }));
    EXPECT_EQ(refresher.now, std::vector<std::string>{"auth_completed_registration"});
    EXPECT_EQ(state().errorMessage, "Upstream error (502): bad gateway");
    EXPECT_EQ(storedUserId(), "user_a");
    // The finish callback still runs after a failed refresh, but the screen is not dismissed, so
    // the message can be seen.
    EXPECT_EQ(dismissals, 0);
}

TEST_F(BrandedAccountExperienceTest, SignOutRunsOnceAndResetsTheOnboardingKeys) {
    client.setUser(AuthUser{.id = "user_a"});
    parts.storage.saveAuthState(true, "user_a");
    parts.storage.setHasCompletedOnboarding(true);
    parts.storage.setOnboardingCurrentStep(3);
    model->setEmailAddress("kept@parlendo.test");

    client.failNext("signOut", "The network connection was lost.");
    model->signOut();
    ASSERT_TRUE(settle());
    EXPECT_EQ(state().errorMessage, "The network connection was lost.");
    // A failed sign-out must leave the stored user and the onboarding flag alone, as the person is
    // still signed in.
    EXPECT_EQ(storedUserId(), "user_a");
    EXPECT_TRUE(parts.storage.hasCompletedOnboarding());

    model->signOut();
    model->signOut();
    ASSERT_TRUE(settle());
    // Two calls in all: the one that failed and one for the pair above. The second call of the
    // pair is ignored while the first runs.
    EXPECT_EQ(client.count("signOut"), 2);
    EXPECT_EQ(state().errorMessage, std::nullopt);
    const SharedAuthState stored = parts.storage.loadAuthState();
    EXPECT_TRUE(stored.isEnabled);
    EXPECT_EQ(stored.userId, std::nullopt);
    EXPECT_FALSE(parts.storage.hasCompletedOnboarding());
    // Looks at the defaults directly, because the key has to be gone and not merely hold a first
    // step.
    EXPECT_FALSE(parts.defaults.object("onboardingCurrentStep").has_value());
    EXPECT_EQ(state().emailAddress, "kept@parlendo.test");
    EXPECT_EQ(dismissals, 1);
}

TEST_F(BrandedAccountExperienceTest, SignInOptionsLoadOnlyWhenAKeyExists) {
    EXPECT_TRUE(model->isLoadingSignInOptions());
    // Apple is offered even before an environment has loaded.
    EXPECT_EQ(model->availableOAuthProviders(), std::vector<OAuthProvider>{OAuthProvider::apple});
    client.setEnvironment(AuthEnvironment{});
    EXPECT_FALSE(model->isLoadingSignInOptions());
    // A value still in the form of a $(...) placeholder counts as no key, so this model never
    // waits for options.
    const AppInfo noKey{PropertyDictionary{{"ClerkPublishableKey", "$(CLERK_PUBLISHABLE_KEY)"}}};
    auto withoutKey =
        BrandedAccountExperience::create({client, noKey, parts.storage, refresher, runner, main, clock},
                                         AccountExperiencePlacement::settings, false, [] {});
    // Both models share one client, so taking the environment away again leaves the key as the
    // only difference between them.
    client.setEnvironment(std::nullopt);
    EXPECT_FALSE(withoutKey->isLoadingSignInOptions());
    EXPECT_TRUE(model->isLoadingSignInOptions());
    // A signed-in user ends the loading state as well, although the environment is still absent.
    client.setUser(AuthUser{.id = "u", .firstName = "Ada"});
    EXPECT_FALSE(model->isLoadingSignInOptions());
    EXPECT_EQ(model->accountInitials(), "A");
}

}  // namespace
}  // namespace parlendo
