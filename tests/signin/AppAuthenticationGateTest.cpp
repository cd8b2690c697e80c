#include <gtest/gtest.h>

#include "SigninFixture.h"
#include "server/ReplyGate.h"
#include "signin/AppAuthenticationGate.h"
#include "signin/BrandedAccountExperience.h"

namespace parlendo {
namespace {

class AppAuthenticationGateTest : public StandinClientTest {
  protected:
    ~AppAuthenticationGateTest() override {
        runner.shutdown();
        main.runPending();
    }

    std::shared_ptr<AppAuthenticationGate> makeGate(const AppInfo& info) {
        return std::make_shared<AppAuthenticationGate>(unconfigured, info, parts.storage, refresher, runner,
                                                       main);
    }
    bool load(AppAuthenticationGate& gate) {
        bool done = false;
        gate.configureAndLoadClerkIfNeeded([&] { done = true; });
        return main.pumpUntil([&] { return done; });
    }
    void cacheSomething() { parts.storage.setBootstrapLastError("stale"); }
    bool cacheCleared() { return !parts.storage.bootstrapLastError(); }

    const std::string key = publishableKeyForHost("127.0.0.1:" + std::to_string(server.port()));
    const AppInfo withKey{PropertyDictionary{{"ClerkPublishableKey", " " + key + "\n"}}};
    // The client the gate configures itself.
    ClerkClient unconfigured{transport, secrets, opener, main, clock};
    StorageParts parts{clock};
    FakeRefresher refresher{main};
    TaskRunner runner;
};

TEST_F(AppAuthenticationGateTest, WithoutAKeyStoresADisabledStateAndTouchesNothing) {
    for (const PropertyValue& value :
         {PropertyValue(std::string("$(CLERK_PUBLISHABLE_KEY)")), PropertyValue(5)}) {
        parts.storage.saveAuthState(true, "user_old");
        const AppInfo info{PropertyDictionary{{"ClerkPublishableKey", value}}};
        auto gate = makeGate(info);
        gate->appear();
        EXPECT_EQ(parts.storage.loadAuthState().isEnabled, false);
        EXPECT_EQ(parts.storage.loadAuthState().userId, std::nullopt);
        gate->configureAtLaunch();
        EXPECT_FALSE(load(*gate) && gate->clerkConfigured());
        EXPECT_FALSE(unconfigured.isConfigured());
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(refresher.ifSignedIn.empty());
}

TEST_F(AppAuthenticationGateTest, FollowsTheUserFromNobodyToSomebodyAndBack) {
    auto gate = makeGate(withKey);
    cacheSomething();
    gate->appear();
    EXPECT_TRUE(unconfigured.isConfigured());
    // Nobody yet: the cached account goes, the state is enabled without a user, no refresh.
    EXPECT_TRUE(cacheCleared());
    EXPECT_EQ(parts.storage.loadAuthState(), SharedAuthState(true, std::nullopt, clock.now()));
    ASSERT_TRUE(main.pumpUntil([&] { return gate->clerkLoaded(); }));
    EXPECT_TRUE(refresher.ifSignedIn.empty());

    // Somebody signs in: stored with the identifier, one refresh asked for.
    cacheSomething();
    const SignUpAttempt created = unconfigured.createSignUp("ada@parlendo.test", {});
    unconfigured.attemptEmailVerification(unconfigured.prepareEmailVerification(created, {}), "424242", {});
    main.runPending();
    const std::string userId = unconfigured.currentUser()->id;
    EXPECT_EQ(parts.storage.loadAuthState().userId, userId);
    EXPECT_EQ(refresher.ifSignedIn, std::vector<std::string>{"auth_state_changed"});
    EXPECT_FALSE(cacheCleared());

    // Another appearance loads nothing again and stores the same user.
    const std::size_t requestsBefore = server.requests().size();
    gate->appear();
    main.runPending();
    EXPECT_EQ(server.requests().size(), requestsBefore);
    EXPECT_EQ(refresher.ifSignedIn.size(), 2u);

    // Signing out clears the cached account and asks for nothing.
    unconfigured.signOut({});
    main.runPending();
    EXPECT_TRUE(cacheCleared());
    EXPECT_EQ(parts.storage.loadAuthState().isEnabled, true);
    EXPECT_EQ(parts.storage.loadAuthState().userId, std::nullopt);
    EXPECT_EQ(refresher.ifSignedIn.size(), 2u);
}

TEST_F(AppAuthenticationGateTest, AfterARestartTheLoadBringsTheStoredSessionsUserBack) {
    signUp("gus@parlendo.test");  // by the previous run's client, which kept its token
    const std::string userId = client.currentUser()->id;
    // The client load answers late, so the gate first sees nobody.
    const auto clientLoad = server.holdNextReply("GET /v1/client");
    auto gate = makeGate(withKey);
    gate->appear();
    EXPECT_EQ(parts.storage.loadAuthState().userId, std::nullopt);
    EXPECT_TRUE(refresher.ifSignedIn.empty());
    clientLoad->release();
    ASSERT_TRUE(main.pumpUntil([&] { return gate->clerkLoaded() && main.pendingCount() == 0; }));
    EXPECT_EQ(parts.storage.loadAuthState().userId, userId);
    EXPECT_EQ(refresher.ifSignedIn, std::vector<std::string>{"auth_state_changed"});
}

TEST_F(AppAuthenticationGateTest, ConfiguresOnceWhenTheLaunchRoutineCameFirst) {
    auto gate = makeGate(withKey);
    gate->configureAtLaunch();
    EXPECT_TRUE(gate->clerkConfigured());
    EXPECT_FALSE(gate->clerkLoaded());
    EXPECT_TRUE(server.requests().empty());
    ASSERT_TRUE(load(*gate));
    EXPECT_TRUE(gate->clerkLoaded());
    EXPECT_EQ(requestCount("GET", "/v1/environment"), 1u);
    ASSERT_TRUE(load(*gate));
    EXPECT_EQ(requestCount("GET", "/v1/environment"), 1u);
    EXPECT_EQ(unconfigured.options(), ClerkOptions{});
}

// At launch the gate and the sign-in sheet both ask before the first load has answered.
TEST_F(AppAuthenticationGateTest, AskingAgainWhileALoadIsOnItsWayJoinsIt) {
    // Slow enough that the first load is still on its way when the others ask.
    service().delay("GET /v1/environment", std::chrono::milliseconds(100));
    auto gate = makeGate(withKey);
    gate->appear();
    bool first = false;
    gate->configureAndLoadClerkIfNeeded([&] { first = true; });
    ASSERT_TRUE(load(*gate));
    EXPECT_TRUE(first);
    EXPECT_TRUE(gate->clerkLoaded());
    runner.shutdown();  // every load that was started has ended
    EXPECT_EQ(requestCount("GET", "/v1/environment"), 1u);
    EXPECT_EQ(requestCount("GET", "/v1/client?"), 1u);
}

TEST_F(AppAuthenticationGateTest, AFailedEnvironmentLoadCancelsTheHeldClientLoad) {
    server.enqueue("GET /v1/client", {.stall = true});
    // Late enough that the client request is normally on the wire, and held, when it fails.
    server.enqueue("GET /v1/environment",
                   {.status = 500, .body = "{}", .delay = std::chrono::milliseconds(50)});
    auto gate = makeGate(withKey);
    // Finishing at all shows the stalled client load was cancelled and awaited.
    ASSERT_TRUE(load(*gate));
    EXPECT_FALSE(gate->clerkLoaded());

    // The next appearance tries again.
    ASSERT_TRUE(load(*gate));
    EXPECT_TRUE(gate->clerkLoaded());
}

// An e-mail code sign-in against the stand-in, from the sheet's buttons to the stored state.
TEST_F(AppAuthenticationGateTest, AnEmailCodeSignInIsStoredAndRefreshedAtOnce) {
    auto gate = makeGate(withKey);
    gate->appear();
    ASSERT_TRUE(main.pumpUntil([&] { return gate->clerkLoaded(); }));
    service().issueSessionToken("ada@parlendo.test");  // an existing account
    int dismissed = 0;
    auto sheet = BrandedAccountExperience::create(
        {unconfigured, withKey, parts.storage, refresher, runner, main, clock},
        AccountExperiencePlacement::settings, false, [&] { ++dismissed; });
    const auto settled = [&] { return !sheet->state().get().isWorking; };
    sheet->setAuthMode(BrandedAuthMode::signIn);
    sheet->setEmailAddress("ada@parlendo.test");
    sheet->submitEmailStep();
    ASSERT_TRUE(main.pumpUntil(settled));
    sheet->setVerificationCode(service().lastCode("ada@parlendo.test").value());
    sheet->submitEmailStep();
    ASSERT_TRUE(main.pumpUntil(settled));

    EXPECT_EQ(sheet->state().get().errorMessage, std::nullopt);
    ASSERT_TRUE(unconfigured.currentUser());
    EXPECT_EQ(parts.storage.loadAuthState().userId, unconfigured.currentUser()->id);
    EXPECT_EQ(refresher.now, std::vector<std::string>{"auth_completed_sign_in"});
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(sheet->accountDisplayName(), "ada@parlendo.test");
    EXPECT_TRUE(service().authorize("Bearer " + *unconfigured.sessionToken({})));
}

}  // namespace
}  // namespace parlendo
