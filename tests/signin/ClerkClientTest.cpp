#include <gtest/gtest.h>

#include <future>

#include "SigninFixture.h"
#include "signin/ClerkError.h"

namespace parlendo {
namespace {

template <typename Call>
std::string errorOf(Call&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

using ClerkClientTest = StandinClientTest;

TEST_F(ClerkClientTest, SignsUpAndInByEmailCodeWithTheServicesMessagesAsErrors) {
    int changes = 0;
    const auto watch = client.observe([&] { ++changes; });
    client.refreshEnvironment({});
    client.refreshClient({});
    EXPECT_TRUE(client.isLoaded());
    EXPECT_EQ(client.currentUser(), std::nullopt);

    signUp("ada@parlendo.test");
    const std::optional<AuthUser> created = client.currentUser();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->primaryEmailAddress, "ada@parlendo.test");
    main.runPending();
    EXPECT_GE(changes, 1);

    client.signOut({});
    EXPECT_EQ(client.currentUser(), std::nullopt);

    const SignInAttempt attempt = client.startEmailCodeSignIn("ada@parlendo.test", {});
    EXPECT_EQ(attempt.status, "needs_first_factor");
    EXPECT_EQ(attempt.firstFactorStrategy, "email_code");
    try {
        client.attemptFirstFactor(attempt, "000000", {});
        ADD_FAILURE() << "a wrong code was accepted";
    } catch (const ClerkAPIError& error) {
        EXPECT_STREQ(error.what(), "Incorrect code");
        EXPECT_EQ(error.errorCode(), "form_code_incorrect");
        EXPECT_EQ(error.code(), 422);
    }
    EXPECT_EQ(client.attemptFirstFactor(attempt, "424242", {}).status, "complete");
    ASSERT_TRUE(client.currentUser());
    EXPECT_EQ(client.currentUser()->id, created->id);

    EXPECT_EQ(errorOf([&] { client.startEmailCodeSignIn("nobody@parlendo.test", {}); }),
              "Couldn't find your account.");
}

TEST_F(ClerkClientTest, ReportsUnfinishedAttemptsAndRefusals) {
    service().forceNextStatus("sign_up", "missing_requirements");
    const SignUpAttempt created = client.createSignUp("bo@parlendo.test", {});
    const SignUpAttempt prepared = client.prepareEmailVerification(created, {});
    EXPECT_EQ(client.attemptEmailVerification(prepared, "424242", {}).status, "missing_requirements");
    EXPECT_EQ(client.currentUser(), std::nullopt);

    service().failNext("POST /v1/client/sign_ups", 422, "sign_ups_closed", "Sign-ups are closed for now.");
    EXPECT_EQ(errorOf([&] { client.createSignUp("cy@parlendo.test", {}); }), "Sign-ups are closed for now.");
    // However long the service's text, the message is a short one.
    service().failNext("POST /v1/client/sign_ups", 422, "x", std::string(5 << 20, 'm'));
    EXPECT_EQ(errorOf([&] { client.createSignUp("cy@parlendo.test", {}); }), std::string(999, 'm') + "\u2026");
    server.enqueue("GET /v1/environment", {.status = 502, .body = "<html>bad gateway</html>"});
    EXPECT_EQ(errorOf([&] { client.refreshEnvironment({}); }),
              "The sign-in service answered with status 502.");
    server.enqueue("GET /v1/environment", {.status = 200, .body = "[]"});
    EXPECT_EQ(errorOf([&] { client.refreshEnvironment({}); }),
              "The sign-in service sent a reply Parlendo could not read.");
    EXPECT_FALSE(client.isLoaded());
}

TEST_F(ClerkClientTest, BrowserSignInFollowsTheRedirectIntoTheInbox) {
    // An unknown account becomes a sign-up carried over from the browser's verification.
    const SignInOrUp first = client.signInWithProvider(OAuthProvider::google, {});
    ASSERT_TRUE(std::holds_alternative<SignUpAttempt>(first));
    EXPECT_EQ(std::get<SignUpAttempt>(first).status, "complete");
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_TRUE(opener.opened[0].starts_with(server.baseUrl() + "/v1/oauth/standin-authorize?"));
    ASSERT_TRUE(client.currentUser());
    EXPECT_EQ(client.currentUser()->primaryEmailAddress, "google.user@parlendo.test");
    const auto signIns = server.requests();
    EXPECT_NE(
        std::find_if(signIns.begin(), signIns.end(),
                     [](const auto& r) {
                         return r.body.find("strategy=oauth_google&redirect_url=parlendo%3A%2F%2Fcallback") !=
                                std::string::npos;
                     }),
        signIns.end());

    // A known account is a plain sign-in.
    client.signOut({});
    const SignInOrUp second = client.signInWithProvider(OAuthProvider::google, {});
    ASSERT_TRUE(std::holds_alternative<SignInAttempt>(second));
    EXPECT_EQ(std::get<SignInAttempt>(second).status, "complete");
    EXPECT_EQ(client.currentUser()->primaryEmailAddress, "google.user@parlendo.test");
    EXPECT_FALSE(client.deliver("parlendo://callback?rotating_token_nonce=late"));
}

TEST_F(ClerkClientTest, BrowserSignInEndsWhenReplacedOrAfterTheWait) {
    opener.followRedirects = false;
    const auto browserSignIn = [this] {
        return std::async(std::launch::async, [this] {
            return errorOf([this] { client.signInWithProvider(OAuthProvider::apple, {}); });
        });
    };
    auto older = browserSignIn();
    ASSERT_TRUE(main.pumpUntil([&] { return main.pendingCount() == 1; }));
    auto newer = browserSignIn();
    ASSERT_TRUE(main.pumpUntil([&] { return main.pendingCount() == 2; }));
    EXPECT_EQ(older.get(), "A newer browser sign-in replaced this one.");

    main.advanceBy(ClerkOptions{}.browserCallbackTimeout - std::chrono::milliseconds(1));
    EXPECT_EQ(newer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    main.advanceBy(std::chrono::milliseconds(1));
    EXPECT_EQ(newer.get(), "The browser sign-in did not come back to Parlendo in time. Please try again.");
    EXPECT_EQ(client.currentUser(), std::nullopt);
    // Only the program's own callback is taken, and only while a sign-in waits.
    EXPECT_FALSE(client.deliver("parlendo://callback?x=1"));
    auto waiting = browserSignIn();
    ASSERT_TRUE(main.pumpUntil([&] { return main.pendingCount() == 1; }));
    EXPECT_FALSE(client.deliver("parlendo://callbackish"));
    EXPECT_FALSE(client.deliver("https://evil.test/?parlendo://callback"));
    EXPECT_TRUE(client.deliver("parlendo://callback?rotating_token_nonce=unknown"));
    EXPECT_EQ(waiting.get(), "The nonce is invalid.");
}

TEST_F(ClerkClientTest, SessionTokensAreCachedUntilTheBufferAndNeverOutliveTheSignOut) {
    EXPECT_EQ(client.sessionToken({}), std::nullopt);
    signUp("di@parlendo.test");
    const std::string userId = client.currentUser()->id;

    const std::optional<std::string> first = client.sessionToken({});
    ASSERT_TRUE(first);
    EXPECT_EQ(service().authorize("Bearer " + *first), userId);
    EXPECT_EQ(client.sessionToken({}), first);
    EXPECT_EQ(requestCount("POST", "/tokens"), 1u);

    // The token lasts 60 s; it is renewed once 10 s or less are left.
    clock.advance(48.5);
    EXPECT_EQ(client.sessionToken({}), first);
    EXPECT_EQ(requestCount("POST", "/tokens"), 1u);
    clock.advance(2);
    const std::optional<std::string> renewed = client.sessionToken({});
    EXPECT_EQ(requestCount("POST", "/tokens"), 2u);
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed, first);
    client.sessionToken({.tokenTemplate = std::nullopt, .expirationBufferSeconds = 10, .skipCache = true});
    EXPECT_EQ(requestCount("POST", "/tokens"), 3u);

    Bytes stored;
    EXPECT_EQ(secrets.copy("com.tessaro.mac", ClientTokenStore::kAccount, stored), SecretStore::kSuccess);
    client.signOut({});
    EXPECT_EQ(client.sessionToken({}), std::nullopt);
    EXPECT_EQ(requestCount("POST", "/tokens"), 3u);
    EXPECT_EQ(service().authorize("Bearer " + *renewed), std::nullopt);
    EXPECT_EQ(secrets.copy("com.tessaro.mac", ClientTokenStore::kAccount, stored),
              SecretStore::kItemNotFound);
}

TEST_F(ClerkClientTest, ARestartRestoresTheSignedInUserFromTheSecretStore) {
    signUp("ed@parlendo.test");
    const std::string userId = client.currentUser()->id;
    Bytes stored;
    ASSERT_EQ(secrets.copy("com.tessaro.mac", ClientTokenStore::kAccount, stored), SecretStore::kSuccess);
    EXPECT_NE(std::string(stored.begin(), stored.end()), "device_token");

    ClerkClient restarted{transport, secrets, opener, main, clock};
    restarted.configure(publishableKeyForHost("127.0.0.1:" + std::to_string(server.port())), ClerkOptions{});
    EXPECT_EQ(restarted.currentUser(), std::nullopt);
    restarted.refreshClient({});
    ASSERT_TRUE(restarted.currentUser());
    EXPECT_EQ(restarted.currentUser()->id, userId);
    EXPECT_FALSE(restarted.isLoaded());  // the environment has not loaded in this run
    EXPECT_TRUE(restarted.sessionToken({}));
}

TEST_F(ClerkClientTest, CallsBeforeAUsableConfigurationFailWithFixedTexts) {
    ClerkClient unconfigured{transport, secrets, opener, main, clock};
    EXPECT_EQ(errorOf([&] { unconfigured.refreshEnvironment({}); }), "Sign-in is not configured.");
    EXPECT_EQ(errorOf([&] { unconfigured.signInWithProvider(OAuthProvider::google, {}); }),
              "Sign-in is not configured.");
    EXPECT_EQ(unconfigured.sessionToken({}), std::nullopt);
    EXPECT_FALSE(unconfigured.deliver("parlendo://callback?rotating_token_nonce=1"));

    unconfigured.configure("pk_test_bm90IGEgaG9zdA", ClerkOptions{});  // "not a host" without "$"
    EXPECT_EQ(errorOf([&] { unconfigured.refreshClient({}); }),
              "The publishable key does not name a sign-in service.");
    // Configuration happens once; a second key is ignored.
    unconfigured.configure(publishableKeyForHost("127.0.0.1:" + std::to_string(server.port())),
                           ClerkOptions{});
    EXPECT_EQ(errorOf([&] { unconfigured.refreshClient({}); }),
              "The publishable key does not name a sign-in service.");
}

}  // namespace
}  // namespace parlendo
