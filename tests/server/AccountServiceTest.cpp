/*
 * Sends plain HTTP requests over loopback to a scripted server and checks its account routes: what
 * they refuse, whose data they show, and what survives a restart. The helpers build the headers a
 * valid client sends, open a connection for a request and read one reply. Most tests change the
 * account through one route and then read it back through bootstrap, which returns the settings,
 * custom words and history together. Servers are created per test, so no account data passes from
 * one test to the next unless a state file is shared on purpose.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "LoopbackHttp.h"
#include "server/ReplyGate.h"
#include "server/StandinServer.h"
#include "server/signin/SigninService.h"
#include "support/Json.h"
#include "support/TemporaryDirectory.h"

namespace parlendo::standin {
namespace {

using testing::Headers;
using testing::HttpReply;

// The order of the first three headers matters: tests below change or remove them by position. An
// empty token leaves the Authorization header out altogether. The content type is optional because
// the server refuses it on a request without a body.
Headers accountHeaders(const std::string& token = "token-1", bool withBody = false) {
    Headers headers{{"X-Device-Token", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"},
                    {"X-App-Platform", "ios"},
                    {"X-App-Bundle-ID", "com.tessaro.parlendo"}};
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    if (withBody) headers.emplace_back("Content-Type", "application/json");
    return headers;
}

HttpReply exchange(const StandinServer& server, const std::string& method, const std::string& target,
                   const std::string& body, const Headers& headers) {
    // A new connection for each request, so a refused request cannot affect the one that follows.
    testing::LoopbackConnection connection(server.port());
    connection.send(testing::requestText(method, target, body, headers));
    return connection.read();
}

HttpReply bootstrap(const StandinServer& server, const std::string& token = "token-1",
                    const std::string& base = "") {
    return exchange(server, "GET", base + "/v1/account/bootstrap", "", accountHeaders(token));
}

// A valid entry with just the required fields. The server returns it byte for byte when it is
// created, so the field order matters to the comparison below.
const std::string kEntry =
    R"({"id":"e1","rawText":"r","formattedText":"f","formatId":"text","timestamp":"2025-01-01T00:00:00Z"})";

// Each case departs from a valid request in one respect, so its status can be put down to that one
// fault. They share a server, which lets the end of the test show that none left a trace.
TEST(AccountServiceTest, RefusesRequestsThatAreNotTheClientsOwn) {
    StandinServer server(Mode::scripted);
    Headers macos = accountHeaders();
    // Position 1 is the platform header. The account routes refuse the value that the dictation
    // routes are sent.
    macos[1].second = "macos";
    Headers noDevice = accountHeaders();
    // The first header is the device token.
    noDevice.erase(noDevice.begin());
    const struct {
        const char* name;
        std::string method;
        std::string target;
        std::string body;
        Headers headers;
        int status;
    } cases[] = {
        {"dictation platform", "GET", "/v1/account/bootstrap", "", macos, 400},
        {"no device token", "GET", "/v1/account/bootstrap", "", noDevice, 400},
        {"content type without body", "GET", "/v1/account/bootstrap", "", accountHeaders("token-1", true),
         400},
        {"body without content type", "POST", "/v1/account/history", kEntry, accountHeaders(), 400},
        {"unknown field", "PUT", "/v1/account/custom-words", R"({"words":[],"more":1})",
         accountHeaders("token-1", true), 400},
        {"fraction in timestamp", "POST", "/v1/account/history",
         R"({"id":"e","rawText":"r","formattedText":"f","formatId":"t","timestamp":"2025-01-01T00:00:00.5Z"})",
         accountHeaders("token-1", true), 400},
        {"null optional", "POST", "/v1/account/history",
         R"({"id":"e","rawText":"r","formattedText":"f","formatId":"t","hostApp":null,"timestamp":"2025-01-01T00:00:00Z"})",
         accountHeaders("token-1", true), 400},
        {"flag not Boolean", "PUT", "/v1/account/settings",
         R"({"defaultFormatId":"text","appFormatRules":{},"experimentalFlags":{"a":1}})",
         accountHeaders("token-1", true), 400},
        {"another method", "POST", "/v1/account/bootstrap", "{}", accountHeaders("token-1", true), 405},
        {"no session token", "GET", "/v1/account/bootstrap", "", accountHeaders(""), 401},
        {"empty session token", "GET", "/v1/account/bootstrap", "",
         Headers{accountHeaders("")[0],
                 accountHeaders("")[1],
                 accountHeaders("")[2],
                 {"Authorization", "Bearer "}},
         401},
    };
    for (const auto& c : cases) {
        const HttpReply reply = exchange(server, c.method, c.target, c.body, c.headers);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    }
    // A 405 must also name the method that the route does accept.
    EXPECT_EQ(exchange(server, "POST", "/v1/account/bootstrap", "{}", accountHeaders("token-1", true))
                  .headers["allow"],
              "GET");
    // None of them changed the account.
    EXPECT_EQ(bootstrap(server).body,
              R"({"userId":"token-1","settings":{"defaultFormatId":"text"},"customWords":[],"history":[]})");
}

// Writes under a /proxy prefix and reads without one: the entry shows up because the account
// depends on the token and not on the path. The other token must still see an empty history.
TEST(AccountServiceTest, KeepsOneAccountPerUserUnderAnyBasePath) {
    StandinServer server(Mode::scripted);
    const HttpReply created =
        exchange(server, "POST", "/proxy/v1/account/history", kEntry, accountHeaders("token-1", true));
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.body, kEntry);
    const HttpReply settings =
        exchange(server, "PUT", "/v1/account/settings",
                 R"({"defaultFormatId":"email","appFormatRules":{},"experimentalFlags":{}})",
                 accountHeaders("token-1", true));
    ASSERT_EQ(settings.status, 200);
    EXPECT_TRUE(json::parse(settings.body)["updatedAt"].is_string());
    EXPECT_EQ(json::parse(bootstrap(server).body)["history"].size(), 1u);
    EXPECT_EQ(json::parse(bootstrap(server, "token-2").body)["history"].size(), 0u);

    const HttpReply deleted = exchange(server, "DELETE", "/v1/account/history/e1", "", accountHeaders());
    EXPECT_EQ(deleted.status, 204);
    EXPECT_EQ(json::parse(bootstrap(server).body)["history"].size(), 0u);
}

// A queued reply replaces the route's work, whereas a held one only delays the answer.
TEST(AccountServiceTest, QueuedAndHeldRepliesStandInForTheServicesOwn) {
    StandinServer server(Mode::scripted);
    server.enqueue("POST /v1/account/history", {.status = 422, .body = R"({"error":"too long"})"});
    EXPECT_EQ(exchange(server, "POST", "/v1/account/history", kEntry, accountHeaders("token-1", true)).status,
              422);
    EXPECT_EQ(json::parse(bootstrap(server).body)["history"].size(), 0u);  // not carried out

    // The pattern ends in a wildcard, so it catches the delete of any entry but leaves the
    // bootstrap request alone.
    const auto gate = server.holdNextReply("DELETE /v1/account/history/*");
    testing::LoopbackConnection held(server.port());
    held.send(testing::requestText("DELETE", "/v1/account/history/e9", "", accountHeaders()));
    // Waits until the delete is really being held. Otherwise the bootstrap below could be answered
    // before the delete arrived and would prove nothing.
    ASSERT_TRUE(gate->waitForArrival(std::chrono::seconds(10)));
    EXPECT_EQ(bootstrap(server).status, 200);  // other requests go on meanwhile
    // Must come before the read, which would otherwise wait for a reply that is still held back.
    // The entry e9 never existed, and deleting it is answered with 204 all the same.
    gate->release();
    EXPECT_EQ(held.read().status, 204);
}

TEST(AccountServiceTest, AStateFileCarriesTheAccountsOverARestart) {
    TemporaryDirectory dir;
    const std::filesystem::path file = dir / "accounts.json";
    // Declared outside the blocks because the token is issued by the first server and checked by
    // the second.
    std::string sessionToken;
    {
        StandinServer server(Mode::scripted, Options{.accountStateFile = file});
        // The sign-in service keeps its users in the same file: neither store may drop the other's.
        sessionToken = server.signin().issueSessionToken("ada@parlendo.test");
        ASSERT_EQ(
            exchange(server, "POST", "/v1/account/history", kEntry, accountHeaders("token-1", true)).status,
            201);
    }
    {
        StandinServer server(Mode::scripted, Options{.accountStateFile = file});
        EXPECT_EQ(json::parse(bootstrap(server).body)["history"][0]["id"], "e1");
        EXPECT_TRUE(server.signin().authorize("Bearer " + sessionToken));
    }
    // The temporary stream is destroyed at the end of the statement, so the text is on file before
    // the server reads it. An unreadable state file must stop the start and not be taken for an
    // empty one.
    std::ofstream(file) << "not json";
    EXPECT_THROW(StandinServer(Mode::scripted, Options{.accountStateFile = file}), StandinError);
}

// With a resolver set, the token is no longer the user id: "issued" maps to user_1, and a token
// without a user is refused with 401.
TEST(AccountServiceTest, AResolverDecidesWhoseTokenItIs) {
    Options options;
    options.accountUser = [](std::string_view token) -> std::optional<std::string> {
        if (token == "issued") return "user_1";
        return std::nullopt;
    };
    StandinServer server(Mode::scripted, std::move(options));
    EXPECT_EQ(bootstrap(server, "forged").status, 401);
    const HttpReply reply = bootstrap(server, "issued");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(json::parse(reply.body)["userId"], "user_1");
}

}  // namespace
}  // namespace parlendo::standin
