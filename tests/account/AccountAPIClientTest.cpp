/*
 * Checks what the account client sends and how it reports each outcome, by running it against a
 * server that records requests and plays back queued replies. A test queues a reply for a route,
 * makes the call, then looks at the result or the exception and at the recorded requests. Sign-in
 * state, session tokens and the clock come from the fixture, which GoogleTest builds anew for each
 * test, so counts of calls and requests start afresh. The last test uses no queued replies and
 * follows one account through all five operations.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AccountFixture.h"
#include "services/ProxyError.h"

namespace parlendo {
namespace {

using standin::ScriptedReply;

// The time has a fraction and the format name is absent on purpose: the round trip checks what
// becomes of both.
const AccountHistoryEntrySnapshot kEntry{.id = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9",
                                         .rawText = "raw",
                                         .formattedText = "Raw.",
                                         .formatId = "text",
                                         .formatName = std::nullopt,
                                         .hostApp = std::string("Tessaro"),
                                         .timestamp = Date{757382400.75}};

// Adds to the account fixture a list of the five operations and a way to catch a ProxyError as a
// value, so that one loop can put the same expectation to different calls.
class AccountAPIClientTest : public AccountFixture {
  protected:
    // Every operation once, in table order.
    std::vector<std::pair<std::string, std::function<void()>>> operations() {
        // The lambdas reach the client through this fixture, so the list must not outlive the test
        // that asked for it.
        return {
            {"bootstrap", [&] { client.fetchBootstrap(); }},
            {"settings",
             [&] {
                 client.updateSettings("text", {}, {{"dictation_v2_enabled", true}});
             }},
            {"words", [&] { client.replaceCustomWords({}); }},
            {"create", [&] { client.createHistoryEntry(kEntry); }},
            {"delete", [&] { client.deleteHistoryEntry(kEntry.id); }},
        };
    }
    // Returns a copy of the ProxyError, or nothing when the call succeeds. An exception of another
    // type is not caught here and fails the test, so a wrong type cannot pass for success.
    template <typename Call>
    std::optional<ProxyError> proxyErrorOf(Call&& call) {
        try {
            call();
        } catch (const ProxyError& error) {
            return error;
        }
        return std::nullopt;
    }
};

TEST_F(AccountAPIClientTest, SignedOutFailsEveryOperationBeforeAnythingIsReadOrSent) {
    // Two ways of being signed out: enabled without a user, and a user without being enabled.
    // Either alone must stop the call.
    for (const bool enabled : {true, false}) {
        storage.saveAuthState(enabled, enabled ? std::nullopt : std::optional<std::string_view>("user_1"));
        for (const auto& [name, call] : operations()) {
            const std::optional<ProxyError> error = proxyErrorOf(call);
            ASSERT_TRUE(error) << name;
            EXPECT_EQ(error->kind(), ProxyError::Kind::unauthorized);
            EXPECT_EQ(error->message(), "A valid Clerk session is required");
            EXPECT_STREQ(error->what(), "Your session expired. Sign in again, then try once more.");
        }
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(sessionTokens.calls(), 0);
    // The refusal has to come before the device token is made, or a signed-out call would leave
    // one in the keychain.
    EXPECT_FALSE(keychain.loadDeviceToken().has_value());
}

TEST_F(AccountAPIClientTest, SendsTheCommonHeadersAndTheSameDeviceTokenAsTheDictationClient) {
    client.fetchBootstrap();
    client.createHistoryEntry(kEntry);
    const std::vector<standin::RecordedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    const std::string token = sent[0].headers.at("x-device-token");
    EXPECT_TRUE(Uuid::parse(token).has_value());
    EXPECT_EQ(token, Uuid::parse(token)->upper());
    // The account client made the token first; the dictation client must find that one instead of
    // making its own, as both identify the same device.
    EXPECT_EQ(proxy.deviceToken(), token);
    for (const standin::RecordedRequest& request : sent) {
        EXPECT_EQ(request.headers.at("x-device-token"), token);
        EXPECT_EQ(request.headers.at("authorization"), "Bearer user_1");
        EXPECT_EQ(request.headers.at("x-app-platform"), "ios");
        EXPECT_EQ(request.headers.at("x-app-bundle-id"), kBundleId);
        EXPECT_EQ(request.headers.at("x-app-version"), "1.4.0");
        EXPECT_EQ(request.headers.at("x-app-build"), "212");
    }
    EXPECT_EQ(sent[0].target, "/v1/account/bootstrap");
    // A request without a body names no content type; the POST below does.
    EXPECT_FALSE(sent[0].headers.contains("content-type"));
    EXPECT_TRUE(sent[0].body.empty());
    EXPECT_EQ(sent[1].headers.at("content-type"), "application/json");
    const std::optional<SessionTokenOptions> options = sessionTokens.lastOptions();
    ASSERT_TRUE(options);
    // The account calls ask for the plain session token: no template, a cached one allowed, and 10
    // seconds of buffer before its expiry.
    EXPECT_FALSE(options->tokenTemplate.has_value());
    EXPECT_EQ(options->expirationBufferSeconds, 10.0);
    EXPECT_FALSE(options->skipCache);
}

TEST_F(AccountAPIClientTest, SendsNoAuthorizationWithoutAKeyOrASessionAndSendsNothingWhenTheTokenFails) {
    const AppInfo placeholderKey(
        PropertyDictionary{{"CFBundleIdentifier", kBundleId}, {"ClerkPublishableKey", "pk_REPLACE_me"}});
    AccountAPIClient keyless({.transport = accountTransport,
                              .config = config,
                              .deviceTokens = deviceTokens,
                              .storage = storage,
                              .sessionTokens = sessionTokens,
                              .appInfo = placeholderKey,
                              .clock = clock});
    const std::optional<ProxyError> keylessError = proxyErrorOf([&] { keyless.fetchBootstrap(); });
    // A placeholder key counts as no key, so the token source is not even asked. This has to be
    // checked before the next call, which does ask it.
    EXPECT_EQ(sessionTokens.calls(), 0);
    sessionTokens.answer(std::nullopt);
    const std::optional<ProxyError> sessionless = proxyErrorOf([&] { client.fetchBootstrap(); });
    for (const std::optional<ProxyError>& error : {keylessError, sessionless}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ProxyError::Kind::unauthorized);
        // The code in brackets marks this as the service's refusal; the client's own signed-out
        // error, in the first test, has none.
        EXPECT_EQ(error->message(), "A valid Clerk session is required (auth_required)");
    }
    for (const standin::RecordedRequest& request : server.requests()) {
        EXPECT_FALSE(request.headers.contains("authorization"));
    }
    EXPECT_EQ(keyless.deviceToken(), client.deviceToken());  // the header went out all the same

    // Having no session and failing to get a token differ: the first sends the request without
    // authorization, the second ends the call with the source's own exception.
    sessionTokens.fail("Clerk is offline");
    const std::size_t sentBefore = server.requests().size();
    try {
        client.createHistoryEntry(kEntry);
        FAIL() << "the token's failure was not passed on";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Clerk is offline");
    }
    EXPECT_EQ(server.requests().size(), sentBefore);
}

TEST_F(AccountAPIClientTest, OnlyEachOperationsOwnStatusIsSuccess) {
    const struct {
        const char* route;
        ScriptedReply reply;
        std::function<void()> call;
        std::optional<long> upstreamStatus;  // nothing: success
        std::string upstreamBody;
    } cases[] = {
        {"POST /v1/account/history",
         {.status = 200, .body = "{}"},
         [&] { client.createHistoryEntry(kEntry); },
         200,
         "{}"},
        {"DELETE /v1/account/history/*", {.status = 200}, [&] { client.deleteHistoryEntry("x"); }, 200, ""},
        {"DELETE /v1/account/history/*", {.status = 204}, [&] { client.deleteHistoryEntry("x"); }, {}, ""},
        {"GET /v1/account/bootstrap",
         {.status = 500, .body = "\xff\xfe"},
         [&] { client.fetchBootstrap(); },
         500,
         ""},
        {"PUT /v1/account/settings",
         {.status = 201, .body = R"({"defaultFormatId":"text"})"},
         [&] { client.updateSettings("text", {}, {}); },
         201,
         R"({"defaultFormatId":"text"})"},
        // No redirect is followed: the 3xx is the answer.
        {"GET /v1/account/bootstrap",
         {.status = 302, .body = "moved", .headers = {{"Location", "/v1/account/elsewhere"}}},
         [&] { client.fetchBootstrap(); },
         302,
         "moved"},
    };
    for (const auto& c : cases) {
        server.enqueue(c.route, c.reply);
        const std::size_t before = server.requests().size();
        const std::optional<ProxyError> error = proxyErrorOf(c.call);
        // Exactly one more request shows that a failure is not retried and that the redirect's
        // target is not fetched.
        EXPECT_EQ(server.requests().size(), before + 1) << c.route;
        if (!c.upstreamStatus) {
            EXPECT_FALSE(error) << c.route << ": " << (error ? error->what() : "");
            continue;
        }
        ASSERT_TRUE(error) << c.route;
        EXPECT_EQ(error->kind(), ProxyError::Kind::upstreamError);
        EXPECT_EQ(error->status(), *c.upstreamStatus);
        EXPECT_EQ(error->body(), c.upstreamBody);
    }
}

TEST_F(AccountAPIClientTest, RefusalsCarryTheMessageTheServiceGave) {
    // The message is trimmed and followed by the code in brackets, or the code stands alone. A
    // blank message counts as none, so the error field takes its place; a body whose fields are
    // all null, or that is not JSON, is given as text, trimmed at its end.
    const std::vector<std::tuple<int, std::string, std::optional<std::string>>> cases{
        {401, R"({"message":"  Session gone \n","code":"expired"})", "Session gone (expired)"},
        {401, R"({"code":"expired"})", "expired"},
        {403, R"({"error":"forbidden","message":" "})", "forbidden"},
        {401, R"({"error":null,"code":null,"message":null})", R"({"error":null,"code":null,"message":null})"},
        {403, "Device blocked\n", "Device blocked"},
        {401, "", std::nullopt},
    };
    for (const auto& [status, body, message] : cases) {
        server.enqueue("GET /v1/account/bootstrap", {.status = status, .body = body});
        const std::optional<ProxyError> error = proxyErrorOf([&] { client.fetchBootstrap(); });
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(error->kind(), ProxyError::Kind::unauthorized);
        EXPECT_EQ(error->message(), message) << body;
    }
}

TEST_F(AccountAPIClientTest, PassesTransportAndDecodingFailuresOnUnchanged) {
    server.enqueue("GET /v1/account/bootstrap", {.status = 200, .dropConnection = true});
    EXPECT_THROW(client.fetchBootstrap(), TransportError);
    // The status is right but the history is left out, so the failure comes from reading the body.
    server.enqueue(
        "GET /v1/account/bootstrap",
        {.status = 200, .body = R"({"userId":"u","settings":{"defaultFormatId":"text"},"customWords":[]})"});
    EXPECT_THROW(client.fetchBootstrap(), DecodingError);
    // 201 is the create's own status, which gets this reply past the status check and on to
    // decoding, where an entry with only an id is refused.
    server.enqueue("POST /v1/account/history", {.status = 201, .body = R"({"id":"x"})"});
    EXPECT_THROW(client.createHistoryEntry(kEntry), DecodingError);
}

TEST_F(AccountAPIClientTest, DeletesSendTheIdentifierAsOnePathSegment) {
    client.deleteHistoryEntry("a/b c%2F?");
    ASSERT_EQ(server.requests().size(), 1u);
    // The slash, space and question mark are escaped so they cannot split or end the path. The
    // percent sign is escaped as well: the id's own %2F becomes %252F and decodes back to %2F, not
    // to a slash.
    EXPECT_EQ(server.requests()[0].target, "/v1/account/history/a%2Fb%20c%252F%3F");
    // A segment of one or two dots has a meaning of its own in a URL path and could lead to
    // another route, so such ids are refused before sending; the count below stays at 1.
    for (const std::string_view id : {"", ".", ".."}) {
        EXPECT_THROW(client.deleteHistoryEntry(id), InvalidHistoryEntryIdError) << id;
    }
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AccountAPIClientTest, RoundTripsAnAccountThroughTheStandIn) {
    const AccountBootstrapSnapshot fresh = client.fetchBootstrap();
    EXPECT_EQ(fresh.userId, "user_1");
    EXPECT_EQ(fresh.settings, (AccountSettingsSnapshot{"text", {}, {}, std::nullopt}));
    // The time of refresh is taken from the client's clock, not from the reply, and the equality
    // needs a clock that stands still between the two readings.
    EXPECT_EQ(fresh.refreshedAt, clock.now());

    const AccountSettingsSnapshot settings =
        client.updateSettings("email", {{"com.apple.mail", "email"}}, {{"dictation_v2_enabled", false}});
    EXPECT_EQ(settings.defaultFormatId, "email");
    EXPECT_TRUE(settings.updatedAt.has_value());  // sent by the stand-in with milliseconds
    const std::vector<AccountCustomWordSnapshot> words =
        client.replaceCustomWords({{.id = "w", .original = " Teh ", .replacement = "The"}});
    ASSERT_EQ(words.size(), 1u);
    // The spaces around the word survive both ways: neither side trims it.
    EXPECT_EQ(words[0].original, " Teh ");
    const AccountHistoryEntrySnapshot created = client.createHistoryEntry(kEntry);
    // The fraction is cut off, not rounded: 757382400.75 becomes 757382400, where rounding would
    // give 757382401.
    EXPECT_EQ(created.timestamp, Date{757382400.0});  // sent in whole seconds
    EXPECT_FALSE(created.formatName.has_value());

    const AccountBootstrapSnapshot account = client.fetchBootstrap();
    EXPECT_EQ(account.settings, settings);
    EXPECT_EQ(account.customWords, words);
    // Compared with the entry the create returned, since kEntry still has its fraction of a second
    // and would not be equal.
    EXPECT_EQ(account.history, std::vector<AccountHistoryEntrySnapshot>{created});
    client.deleteHistoryEntry(kEntry.id);
    EXPECT_TRUE(client.fetchBootstrap().history.empty());
}

}  // namespace
}  // namespace parlendo
