#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "SigninFixture.h"
#include "signin/ClerkError.h"

namespace parlendo {
namespace {

// Turns the outcome of a call into text that can be compared. A call that succeeds yields the
// fixed text, so a missing error shows up as a mismatch. The call's own result is dropped.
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
    // Observers are told through the main executor, so the count is meaningful only after the
    // queued work has run.
    main.runPending();
    EXPECT_GE(changes, 1);

    client.signOut({});
    EXPECT_EQ(client.currentUser(), std::nullopt);

    const SignInAttempt attempt = client.startEmailCodeSignIn("ada@parlendo.test", {});
    EXPECT_EQ(attempt.status, "needs_first_factor");
    EXPECT_EQ(attempt.firstFactorStrategy, "email_code");
    // Caught by type and not through errorOf, because the service's error code and the HTTP status
    // are checked along with the message.
    try {
        client.attemptFirstFactor(attempt, "000000", {});
        ADD_FAILURE() << "a wrong code was accepted";
    } catch (const ClerkAPIError& error) {
        EXPECT_STREQ(error.what(), "Incorrect code");
        EXPECT_EQ(error.errorCode(), "form_code_incorrect");
        EXPECT_EQ(error.code(), 422);
    }
    // A wrong code does not use up the attempt: the same one is completed with the right code.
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
    // The code is right, but the forced status leaves the sign-up unfinished. That is reported as
    // a status and not thrown, and nobody is signed in.
    EXPECT_EQ(client.attemptEmailVerification(prepared, "424242", {}).status, "missing_requirements");
    EXPECT_EQ(client.currentUser(), std::nullopt);

    service().failNext("POST /v1/client/sign_ups", 422, "sign_ups_closed", "Sign-ups are closed for now.");
    EXPECT_EQ(errorOf([&] { client.createSignUp("cy@parlendo.test", {}); }), "Sign-ups are closed for now.");
    // However long the service's text, the message is a short one.
    service().failNext("POST /v1/client/sign_ups", 422, "x", std::string(5 << 20, 'm'));
    EXPECT_EQ(errorOf([&] { client.createSignUp("cy@parlendo.test", {}); }), std::string(999, 'm') + "\u2026");
    // The body is not JSON, so there is no service message to show and the text names the status
    // instead.
    server.enqueue("GET /v1/environment", {.status = 502, .body = "<html>bad gateway</html>"});
    EXPECT_EQ(errorOf([&] { client.refreshEnvironment({}); }),
              "The sign-in service answered with status 502.");
    // Valid JSON with a success status, but an array where an object is needed, counts as
    // unreadable.
    server.enqueue("GET /v1/environment", {.status = 200, .body = "[]"});
    EXPECT_EQ(errorOf([&] { client.refreshEnvironment({}); }),
              "The sign-in service sent a reply Parlendo could not read.");
    // None of the failed environment loads may mark the client as loaded.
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
    // Searches the raw form body, where the colon and slashes of the callback address must be
    // percent-encoded.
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
    // Both sign-ins have finished, so no one is waiting and a late return is turned away.
    EXPECT_FALSE(client.deliver("parlendo://callback?rotating_token_nonce=late"));
}

TEST_F(ClerkClientTest, BrowserSignInEndsWhenReplacedOrAfterTheWait) {
    // The opener no longer plays the browser's part, so a sign-in waits until it is replaced, gets
    // a return or runs out of time.
    opener.followRedirects = false;
    const auto browserSignIn = [this] {
        // Each sign-in needs a thread of its own, since the call blocks while this thread has to
        // move the executor's time.
        return std::async(std::launch::async, [this] {
            return errorOf([this] { client.signInWithProvider(OAuthProvider::apple, {}); });
        });
    };
    auto older = browserSignIn();
    // The pending item is the sign-in's timeout. Waiting for it makes sure the older sign-in is in
    // place before the newer one starts and replaces it.
    ASSERT_TRUE(main.pumpUntil([&] { return main.pendingCount() == 1; }));
    auto newer = browserSignIn();
    // The count reaches two because the replaced sign-in's timer is still queued.
    ASSERT_TRUE(main.pumpUntil([&] { return main.pendingCount() == 2; }));
    EXPECT_EQ(older.get(), "A newer browser sign-in replaced this one.");

    // Stops one millisecond short of the timeout to show that the sign-in is still waiting, then
    // takes the last step to end it.
    main.advanceBy(ClerkOptions{}.browserCallbackTimeout - std::chrono::milliseconds(1));
    EXPECT_EQ(newer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    main.advanceBy(std::chrono::milliseconds(1));
    EXPECT_EQ(newer.get(), "The browser sign-in did not come back to Parlendo in time. Please try again.");
    EXPECT_EQ(client.currentUser(), std::nullopt);
    // Only the program's own callback is taken, and only while a sign-in waits.
    EXPECT_FALSE(client.deliver("parlendo://callback?x=1"));
    auto waiting = browserSignIn();
    ASSERT_TRUE(main.pumpUntil([&] { return main.pendingCount() == 1; }));
    // Starting with the callback address is not enough: the text after it must not make a longer
    // name.
    EXPECT_FALSE(client.deliver("parlendo://callbackish"));
    EXPECT_FALSE(client.deliver("https://evil.test/?parlendo://callback"));
    // The result true means the address was taken for checking, not that it signed anyone in. The
    // unknown nonce leaves the wait running to its timeout, and the error then says the return
    // could not be confirmed instead of that none came.
    EXPECT_TRUE(client.deliver("parlendo://callback?rotating_token_nonce=unknown"));
    main.advanceBy(ClerkOptions{}.browserCallbackTimeout);
    EXPECT_EQ(waiting.get(),
              "The browser sign-in could not be confirmed, so Parlendo did not use it. Please try again.");
}

// Another account's browser sign-in, started by a client of its own and finished in the browser:
// the return it leads to, which anybody on the machine could hand to the program.
std::string othersReturn(standin::StandinServer& server, HttpTransport& transport, const std::string& email) {
    server.signin().issueSessionToken(email);
    HttpRequest start;
    start.method = "POST";
    start.url = server.baseUrl() + "/v1/client/sign_ins?_is_native=1";
    start.headers.set("Content-Type", "application/x-www-form-urlencoded");
    start.body = "strategy=oauth_google&redirect_url=parlendo%3A%2F%2Fcallback";
    const json::Json started = json::parse(transport.send(start, {}).body);
    HttpRequest visit;
    visit.url = started["response"]["first_factor_verification"]["external_verification_redirect_url"]
                    .get<std::string>() +
                "&email=" + email;
    return std::string(transport.send(visit, {}).headers.value("Location").value());
}

TEST_F(ClerkClientTest, OnlyTheReturnOfItsOwnBrowserSignInSignsTheClientIn) {
    opener.followRedirects = false;
    // Creates the account first and signs out again, so the browser sign-in at the end finds a
    // known user and gives a SignInAttempt.
    signUp("ada@parlendo.test");
    const std::string adaId = client.currentUser()->id;
    client.signOut({});
    const std::string forged = othersReturn(server, transport, "mallory@parlendo.test");
    const auto browserSignIn = [this] {
        return std::async(std::launch::async, [this] { return client.signInWithProvider(OAuthProvider::google, {}); });
    };
    // Reads the client token as the store holds it, or an empty string if there is none. Comparing
    // it before and after shows whether a refused return replaced it.
    const auto storedToken = [this] {
        Bytes stored;
        secrets.copy("com.tessaro.mac", ClientTokenStore::kAccount, stored);
        return std::string(stored.begin(), stored.end());
    };

    // Returns that are not this sign-in's are refused, and the wait goes on to its end.
    auto refused = browserSignIn();
    // The page has been opened by now, so the token read next is the one this sign-in waits with.
    ASSERT_TRUE(main.pumpUntil([&] { return opener.lastOpened().has_value(); }));
    const std::string ownToken = storedToken();
    EXPECT_TRUE(client.deliver(forged));
    EXPECT_TRUE(client.deliver("parlendo://callback"));  // no nonce, and the browser did nothing
    main.advanceBy(ClerkOptions{}.browserCallbackTimeout);
    EXPECT_EQ(errorOf([&] { refused.get(); }),
              "The browser sign-in could not be confirmed, so Parlendo did not use it. Please try again.");
    EXPECT_EQ(client.currentUser(), std::nullopt);
    EXPECT_EQ(storedToken(), ownToken);

    // A forged return during the wait changes nothing; the genuine one after it still signs in.
    const std::string firstPage = *opener.lastOpened();
    auto genuine = browserSignIn();
    ASSERT_TRUE(main.pumpUntil([&] { return opener.lastOpened() != firstPage; }));
    EXPECT_TRUE(client.deliver(forged));
    HttpRequest finish;
    // Visits the page opened by this very sign-in, so the redirect carries a return that belongs
    // to it.
    finish.url = *opener.lastOpened() + "&email=ada@parlendo.test";
    EXPECT_TRUE(client.deliver(*transport.send(finish, {}).headers.value("Location")));
    // The sign-in finishes on its own thread after the delivery, so the executor is pumped until
    // the future is ready.
    ASSERT_TRUE(main.pumpUntilReady(genuine));
    const SignInOrUp result = genuine.get();
    ASSERT_TRUE(std::holds_alternative<SignInAttempt>(result));
    EXPECT_EQ(std::get<SignInAttempt>(result).status, "complete");
    ASSERT_TRUE(client.currentUser());
    EXPECT_EQ(client.currentUser()->id, adaId);
    // Asks the service whose session the new token is, which checks more than the client's own
    // idea of the current user.
    EXPECT_EQ(service().authorize("Bearer " + client.sessionToken({}).value()), adaId);
}

TEST_F(ClerkClientTest, OnlyWebAddressesGoToTheBrowser) {
    // Plain http to a remote host is refused just like the file and smb schemes.
    for (const char* address : {"file:///etc/passwd", "http://example.com/authorize", "smb://server/share"}) {
        // The rest of the reply is a normal unverified attempt, which leaves the address as the
        // only reason to refuse it.
        server.enqueue("POST /v1/client/sign_ins",
                       {.status = 200,
                        .body = json::encode(json::Json{{"response",
                                                         {{"object", "sign_in_attempt"},
                                                          {"id", "sia_1"},
                                                          {"status", "needs_first_factor"},
                                                          {"first_factor_verification",
                                                           {{"status", "unverified"},
                                                            {"strategy", "oauth_google"},
                                                            {"external_verification_redirect_url", address}}}}},
                                                        {"client", nullptr}})
                                    .value()});
        EXPECT_EQ(errorOf([&] { client.signInWithProvider(OAuthProvider::google, {}); }),
                  "The sign-in service asked Parlendo to open an address that is not a web page.")
            << address;
    }
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(main.pendingCount(), 0u);  // no wait began
}

TEST_F(ClerkClientTest, ASessionTheServiceForgotEndsTheSignInHere) {
    // Three ways of learning that the session is gone. Each must lead to the same end: no user, no
    // token, an empty secret store and one change notice.
    const std::vector<std::pair<const char*, std::function<void(const std::string& cachedToken)>>> noticedBy{
        {"a token request", [this](const std::string&) { EXPECT_EQ(client.sessionToken({.tokenTemplate = std::nullopt, .expirationBufferSeconds = 10, .skipCache = true}), std::nullopt); }},
        {"a server refusing the cached token", [this](const std::string& token) { client.sessionTokenRefused(token); }},
        {"a client load", [this](const std::string&) { client.refreshClient({}); }},
    };
    for (const auto& [how, notice] : noticedBy) {
        SCOPED_TRACE(how);
        signUp("fay@parlendo.test");
        // Fills the cache, because the second way needs the very token the client holds. A refused
        // token that is not its own is ignored.
        const std::optional<std::string> cached = client.sessionToken({});
        ASSERT_TRUE(cached);
        // Delivers the notices from signing up before counting starts, otherwise they would add to
        // the single change expected below.
        main.runPending();
        int changes = 0;
        const auto watch = client.observe([&] { ++changes; });
        client.sessionTokenRefused("somebody else's token");  // not ours: nothing to check
        service().forget();  // as a restart without its state
        const std::size_t requestsBefore = server.requests().size();
        notice(*cached);
        // Noticing the loss may cost two requests at most, so the client cannot keep retrying
        // against a service that has forgotten it.
        EXPECT_LE(server.requests().size(), requestsBefore + 2);
        EXPECT_EQ(client.currentUser(), std::nullopt);
        main.runPending();
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(client.sessionToken({}), std::nullopt);
        Bytes stored;
        EXPECT_EQ(secrets.copy("com.tessaro.mac", ClientTokenStore::kAccount, stored), SecretStore::kItemNotFound);
    }
    // The service refusing the client token itself ends it the same way.
    signUp("gus@parlendo.test");
    // Here the service still knows the account, but a queued 401 rejects the client token.
    // refreshClient treats that as the end of the sign-in and does not throw.
    server.enqueue("GET /v1/client", {.status = 401, .body = R"({"errors":[{"code":"authentication_invalid"}]})"});
    client.refreshClient({});
    EXPECT_EQ(client.currentUser(), std::nullopt);
    // Signing in again works.
    signUp("gus2@parlendo.test");
    EXPECT_TRUE(client.sessionToken({}));
}

TEST_F(ClerkClientTest, SessionTokensAreCachedUntilTheBufferAndNeverOutliveTheSignOut) {
    EXPECT_EQ(client.sessionToken({}), std::nullopt);
    signUp("di@parlendo.test");
    const std::string userId = client.currentUser()->id;

    const std::optional<std::string> first = client.sessionToken({});
    ASSERT_TRUE(first);
    EXPECT_EQ(service().authorize("Bearer " + *first), userId);
    EXPECT_EQ(client.sessionToken({}), first);
    // The second call was answered from the cache, so only one token request was sent.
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
    // skipCache sends a request although the token was renewed a moment ago.
    client.sessionToken({.tokenTemplate = std::nullopt, .expirationBufferSeconds = 10, .skipCache = true});
    EXPECT_EQ(requestCount("POST", "/tokens"), 3u);

    Bytes stored;
    EXPECT_EQ(secrets.copy("com.tessaro.mac", ClientTokenStore::kAccount, stored), SecretStore::kSuccess);
    client.signOut({});
    EXPECT_EQ(client.sessionToken({}), std::nullopt);
    // With nobody signed in, asking for a token sends no request, so the count stays at three.
    EXPECT_EQ(requestCount("POST", "/tokens"), 3u);
    // The renewed token still had time left, yet the service no longer accepts it once the session
    // has been signed out.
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

    // A second client with the same secret store but none of the first one's memory, which stands
    // for the next run of the program.
    ClerkClient restarted{transport, secrets, opener, main, clock};
    // Configured while the program starts, when the store may not be open yet: the token is read
    // at the first request.
    secrets.failCalls(SecretStore::kNotAvailable, InMemorySecretStore::kEveryCall);
    restarted.configure(publishableKeyForHost("127.0.0.1:" + std::to_string(server.port())), ClerkOptions{});
    secrets.stopFailing();
    // Configuring alone restores no user. That takes a client load, which sends the stored token.
    EXPECT_EQ(restarted.currentUser(), std::nullopt);
    restarted.refreshClient({});
    ASSERT_TRUE(restarted.currentUser());
    EXPECT_EQ(restarted.currentUser()->id, userId);
    EXPECT_FALSE(restarted.isLoaded());  // the environment has not loaded in this run
    // A session token needs only the restored client, not a loaded environment.
    EXPECT_TRUE(restarted.sessionToken({}));
}

TEST_F(ClerkClientTest, CallsBeforeAUsableConfigurationFailWithFixedTexts) {
    ClerkClient unconfigured{transport, secrets, opener, main, clock};
    EXPECT_EQ(errorOf([&] { unconfigured.refreshEnvironment({}); }), "Sign-in is not configured.");
    EXPECT_EQ(errorOf([&] { unconfigured.signInWithProvider(OAuthProvider::google, {}); }),
              "Sign-in is not configured.");
    // Asking for a token or delivering a return gives an empty or false result here, where the
    // other calls throw.
    EXPECT_EQ(unconfigured.sessionToken({}), std::nullopt);
    EXPECT_FALSE(unconfigured.deliver("parlendo://callback?rotating_token_nonce=1"));

    unconfigured.configure("pk_test_bm90IGEgaG9zdA", ClerkOptions{});  // "not a host" without "$"
    // The unusable key is reported by the first call that needs the service, not by configure
    // itself.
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
