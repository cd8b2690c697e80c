/*
 * Exercises account sign-up, sign-in and session tokens, mostly over HTTP with form-encoded
 * bodies. A first request without a client token gets one in the reply's authorization header, and
 * later requests must send it back to act as the same client. Tests also reach into
 * `server.signin()` to issue tokens, script failures or read the last code, which spares them the
 * full HTTP exchange. Between them they cover emailed codes, the browser redirect with its nonce,
 * state kept over a restart, and scripted delays.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "server/ConsoleCapture.h"
#include "server/LoopbackHttp.h"
#include "server/ScriptedRecognizer.h"
#include "server/SignedInHeaders.h"
#include "server/StandinServer.h"
#include "server/signin/SigninService.h"
#include "support/Json.h"
#include "support/TemporaryDirectory.h"

namespace parlendo::standin {
namespace {

using testing::HttpReply;

// Every call opens a new connection, so the client token is all that links one request to the
// next. It is sent exactly as received, without a Bearer prefix; an empty one sends no
// Authorization header and so stands for a new client.
HttpReply request(StandinServer& server, const std::string& method, const std::string& target,
                  const std::string& body = "", const std::string& clientToken = "") {
    testing::LoopbackConnection connection(server.port());
    testing::Headers headers{{"Content-Type", "application/x-www-form-urlencoded"}};
    if (!clientToken.empty()) headers.emplace_back("Authorization", clientToken);
    connection.send(testing::requestText(method, target, body, headers));
    return connection.read();
}

TEST(SigninServiceTest, LocalModePrintsCodesAndGuardsDictationWithItsSessionTokens) {
    // Declared before the server and therefore destroyed after it, so the capture outlives the
    // server built from its options.
    testing::ConsoleCapture console;
    Options options = console.options();
    options.recognizer = std::make_shared<testing::ScriptedRecognizer>("hello");
    StandinServer server(Mode::local, options);

    const HttpReply created =
        request(server, "POST", "/v1/client/sign_ups?_is_native=1", "email_address=new%40parlendo.test");
    ASSERT_EQ(created.status, 200) << created.body;
    const std::string clientToken = created.headers.at("authorization");
    const std::string signUpId = json::parse(created.body)["response"]["id"];
    request(server, "POST", "/v1/client/sign_ups/" + signUpId + "/prepare_verification",
            "strategy=email_code", clientToken);
    // Asks in a different case from the sign-up, which shows that the lookup ignores the case of
    // the address.
    const std::optional<std::string> code = server.signin().lastCode("NEW@parlendo.test");
    ASSERT_TRUE(code);
    EXPECT_TRUE(std::regex_match(*code, std::regex("[0-9]{6}")));
    const std::vector<std::string> lines = console.lines();
    // Searches for the complete line, so the wording, the address as it was entered and the code
    // must all match.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Sign-up code for new@parlendo.test: " + *code),
              lines.end());

    // Sends a valid body each time, so the outcome depends on the headers alone.
    const auto dictate = [&](testing::Headers headers) {
        return testing::post(server.port(), "/v1/format",
                             R"({"transcript":"hello","structure":"text","correctASRErrors":true})", headers);
    };
    const HttpReply refused = dictate(testing::clientHeaders());
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(json::parse(refused.body)["error"], "A valid session token is required");
    testing::Headers forged = testing::clientHeaders();
    // Has the right Bearer form but a token that the server never issued, so it is refused with
    // 401 and not as a malformed header.
    forged.emplace_back("Authorization", "Bearer forged");
    EXPECT_EQ(dictate(forged).status, 401);
    EXPECT_EQ(dictate(testing::signedIn(server)).status, 200);

    // Must come before the next token is issued. `signedIn` then fetches a fresh token, which has
    // expired by the time it is used.
    server.signin().setTokenLifetime(std::chrono::seconds(0));
    EXPECT_EQ(dictate(testing::signedIn(server)).status, 401);
}

TEST(SigninServiceTest, ScriptedModeServesTheScriptAndTheServicesShapes) {
    StandinServer server(Mode::scripted);
    server.signin().setEnvironment(
        {{"object", "environment"}, {"user_settings", {{"social", json::Json::object()}}}});
    EXPECT_EQ(
        json::parse(request(server, "GET", "/v1/environment?_is_native=1").body)["user_settings"]["social"],
        json::Json::object());

    const HttpReply unknown =
        request(server, "POST", "/v1/client/sign_ins", "identifier=nobody%40parlendo.test");
    EXPECT_EQ(unknown.status, 422);
    // Compares parsed JSON, so the order of the keys does not matter. The two raw strings are
    // adjacent literals that join into one text.
    EXPECT_EQ(
        json::parse(unknown.body),
        json::parse(
            R"({"errors":[{"message":"Couldn't find your account.","long_message":)"
            R"("Couldn't find your account.","code":"form_identifier_not_found","meta":{}}],"meta":{}})"));

    // Applies to one matching request only: the first GET below gets this error and the second the
    // normal answer.
    server.signin().failNext("GET /v1/client", 429, "too_many_requests", "Slow down.");
    EXPECT_EQ(json::parse(request(server, "GET", "/v1/client").body)["errors"][0]["long_message"],
              "Slow down.");
    // Without a client token there is no client, and both fields are null. This compares the raw
    // text, so the order of the keys counts here.
    EXPECT_EQ(request(server, "GET", "/v1/client").body, R"({"response":null,"client":null})");

    // The verification page of a browser sign-in hands the program its callback.
    const HttpReply started = request(server, "POST", "/v1/client/sign_ins",
                                      "strategy=oauth_apple&redirect_url=parlendo%3A%2F%2Fcallback");
    const std::string page = json::parse(
        started.body)["response"]["first_factor_verification"]["external_verification_redirect_url"];
    // The page address is absolute, while a request needs only the path and query. The check that
    // it starts with the base URL has to come before the cut.
    const std::string prefix = server.baseUrl();
    ASSERT_TRUE(page.starts_with(prefix));
    const HttpReply redirect = request(server, "GET", page.substr(prefix.size()));
    EXPECT_EQ(redirect.status, 303);
    EXPECT_TRUE(redirect.headers.at("location").starts_with("parlendo://callback?rotating_token_nonce="));

    EXPECT_GE(server.requests().size(), 5u);
    // Index 0 is the environment request, so index 1 is the failed sign-in. Bodies are recorded as
    // sent, with %40 still encoded.
    EXPECT_EQ(server.requests()[1].body, "identifier=nobody%40parlendo.test");
}

// A browser sign-in started by a client of its own, for the address, up to the return with its
// nonce: {client token, sign-in id, nonce}.
struct BrowserReturn {
    std::string clientToken;
    std::string signInId;
    std::string nonce;
};

// Sends no client token, so each call starts as a separate client. `email` is pasted into the
// query as it is and must already be percent-encoded.
BrowserReturn browserReturn(StandinServer& server, const std::string& email) {
    const HttpReply started = request(server, "POST", "/v1/client/sign_ins",
                                      "strategy=oauth_google&redirect_url=parlendo%3A%2F%2Fcallback");
    const json::Json attempt = json::parse(started.body)["response"];
    const std::string page = attempt["first_factor_verification"]["external_verification_redirect_url"];
    const HttpReply redirect = request(server, "GET", page.substr(server.baseUrl().size()) + "&email=" + email);
    const std::string location = redirect.headers.at("location");
    return {started.headers.at("authorization"), attempt["id"], location.substr(location.find('=') + 1)};
}

TEST(SigninServiceTest, ANonceRedeemsOnlyItsOwnSignInForTheClientThatStartedIt) {
    StandinServer server(Mode::scripted);
    // The returned tokens are not needed; the calls are made for their effect on the server,
    // before the browser sign-ins use the same addresses.
    server.signin().issueSessionToken("ada@parlendo.test");
    server.signin().issueSessionToken("mallory@parlendo.test");
    const BrowserReturn ada = browserReturn(server, "ada%40parlendo.test");
    const BrowserReturn mallory = browserReturn(server, "mallory%40parlendo.test");
    // Ada's client starts a second sign-in of its own, which the browser never finished.
    const std::string adaAgain = json::parse(request(server, "POST", "/v1/client/sign_ins",
                                                     "strategy=oauth_google&redirect_url=parlendo%3A%2F%2Fcallback",
                                                     ada.clientToken)
                                                 .body)["response"]["id"];
    // Takes client, sign-in and nonce separately, so that values from different sign-ins can be
    // mixed.
    const auto redeem = [&](const BrowserReturn& owner, const std::string& signInId, const std::string& nonce) {
        return request(server, "GET", "/v1/client/sign_ins/" + signInId + "?rotating_token_nonce=" + nonce, "",
                       owner.clientToken);
    };
    // The four requests run in this order while the array is being filled. A sign-in belonging to
    // another client gives 404, as if it did not exist; the client's own sign-in with a nonce that
    // does not fit gives 400.
    const struct {
        const char* what;
        HttpReply reply;
        int status;
    } refused[] = {
        {"another client's nonce on ada's sign-in", redeem(ada, ada.signInId, mallory.nonce), 400},
        {"ada's nonce by another client", redeem(mallory, ada.signInId, ada.nonce), 404},
        {"ada's nonce on her other sign-in", redeem(ada, adaAgain, ada.nonce), 400},
        {"an unknown nonce", redeem(ada, ada.signInId, "nonce_unknown"), 400},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(c.reply.status, c.status) << c.what;
        if (c.status == 400) {
            EXPECT_EQ(json::parse(c.reply.body)["errors"][0]["code"], "rotating_token_nonce_invalid") << c.what;
        }
    }

    // Comes after all the refused attempts, so it also shows that none of them used up Ada's
    // nonce.
    const HttpReply redeemed = redeem(ada, ada.signInId, ada.nonce);
    ASSERT_EQ(redeemed.status, 200);
    const json::Json body = json::parse(redeemed.body);
    EXPECT_EQ(body["response"]["status"], "complete");
    // Completing the sign-in makes the new session the client's active one.
    EXPECT_EQ(body["client"]["last_active_session_id"], body["response"]["created_session_id"]);
    EXPECT_EQ(body["client"]["sessions"][0]["user"]["email_addresses"][0]["email_address"], "ada@parlendo.test");
    EXPECT_EQ(redeem(ada, ada.signInId, ada.nonce).status, 400);  // once only
}

TEST(SigninServiceTest, AStateFileKeepsUsersDevicesAndSessionsOverARestart) {
    TemporaryDirectory dir;
    const std::filesystem::path file = dir / "state.json";
    // These live outside the inner block because they must outlast the first server, which is
    // destroyed at the end of that block, before the second one opens the same file.
    std::string clientToken;
    std::string userId;
    std::string sessionToken;
    {
        StandinServer server(Mode::scripted, Options{.accountStateFile = file});
        const HttpReply created = request(server, "POST", "/v1/client/sign_ups", "email_address=ada%40parlendo.test");
        clientToken = created.headers.at("authorization");
        const std::string signUpId = json::parse(created.body)["response"]["id"];
        request(server, "POST", "/v1/client/sign_ups/" + signUpId + "/prepare_verification", "strategy=email_code",
                clientToken);
        // In scripted mode this fixed code is accepted, so the test need not look up the last one.
        const json::Json verified = json::parse(
            request(server, "POST", "/v1/client/sign_ups/" + signUpId + "/attempt_verification",
                    "strategy=email_code&code=424242", clientToken)
                .body);
        userId = verified["response"]["created_user_id"];
        sessionToken = json::parse(request(server, "POST",
                                           "/v1/client/sessions/" +
                                               verified["response"]["created_session_id"].get<std::string>() +
                                               "/tokens",
                                           "", clientToken)
                                       .body)["jwt"];
        // Another device signs in and out again: nothing of it needs keeping.
        server.signin().issueSessionToken("bo@parlendo.test");
    }
    StandinServer server(Mode::scripted, Options{.accountStateFile = file});
    const json::Json client = json::parse(request(server, "GET", "/v1/client", "", clientToken).body)["response"];
    // For an unknown client the response is null, so this stops the test before the lookups below.
    ASSERT_TRUE(client.is_object());
    EXPECT_EQ(client["sessions"][0]["user"]["id"], userId);
    EXPECT_EQ(client["sessions"][0]["id"], client["last_active_session_id"]);
    // A token issued before the restart still leads to the same user, so whatever is needed to
    // check it was kept too.
    EXPECT_EQ(server.signin().authorize("Bearer " + sessionToken), userId);
    // Sends no client token and writes the address in capitals: the account is found by its
    // address, whatever the case and whichever client asks.
    const HttpReply again = request(server, "POST", "/v1/client/sign_ups", "email_address=ADA%40parlendo.test");
    EXPECT_EQ(again.status, 422);
    EXPECT_EQ(json::parse(again.body)["errors"][0]["code"], "form_identifier_exists");
    const HttpReply signIn = request(server, "POST", "/v1/client/sign_ins", "identifier=ada%40parlendo.test");
    EXPECT_EQ(signIn.status, 200);

    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the next server reads it. The text is valid JSON with a string where the users
    // belong, so it is the content and not the syntax that makes the constructor throw.
    std::ofstream(file) << R"({"signin":{"users":"not a list"}})";
    EXPECT_THROW(StandinServer(Mode::scripted, Options{.accountStateFile = file}), StandinError);
}

TEST(SigninServiceTest, ScriptedDelaysApplyToTheirRoutesOnly) {
    // Uses the service without a server. The address is only text here, since `handle` is called
    // directly, and log messages are dropped.
    signin::SigninService service(Mode::scripted, "http://127.0.0.1:1", [](LogLevel, std::string_view) {});
    service.delay("GET /v1/environment", std::chrono::milliseconds(250));
    service.delay("POST /v1/client/sign_ins/*/attempt_first_factor", std::chrono::milliseconds(40));
    // The query is left out when matching, so the route set without one applies. The delay is read
    // from the returned reply, so the test does not wait for it.
    EXPECT_EQ(service.handle({"GET", "/v1/environment?_is_native=1", {}, ""}).delay,
              std::chrono::milliseconds(250));
    EXPECT_EQ(service.handle({"GET", "/v1/client", {}, ""}).delay, std::chrono::milliseconds(0));
    // The * matches sia_1. No such sign-in was started here, so the delay applies whatever the
    // outcome of the request.
    EXPECT_EQ(service.handle({"POST", "/v1/client/sign_ins/sia_1/attempt_first_factor", {}, "code=1"}).delay,
              std::chrono::milliseconds(40));
}

}  // namespace
}  // namespace parlendo::standin
