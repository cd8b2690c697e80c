/*
 * Checks the control endpoints under /standin/, through which a client makes a running server fail
 * or fall silent and reads back what it replied. Each test starts its own server, since the
 * endpoints exist only when testControl is set. A control call changes how later requests are
 * treated, so it has to be answered before the request it is meant to affect is sent.
 */
#include "server/StandinServer.h"

#include <gtest/gtest.h>

#include <string>

#include "server/LoopbackHttp.h"
#include "support/Json.h"

namespace parlendo::standin {
namespace {

using testing::Headers;
using testing::HttpReply;

// Opens a new connection for each call, so one that the server cuts cannot disturb the next
// exchange. A cut shows up as status 0.
HttpReply exchange(const StandinServer& server, const std::string& method, const std::string& target,
                   const std::string& body = "", const Headers& headers = {}) {
    testing::LoopbackConnection connection(server.port());
    connection.send(testing::requestText(method, target, body, headers));
    return connection.read();
}

HttpReply startSession(const StandinServer& server) {
    return testing::post(server.port(), "/v1/dictation/start", R"({"structure":"text"})");
}

HttpReply bootstrap(const StandinServer& server) {
    return exchange(server, "GET", "/v1/account/bootstrap", "",
                    {{"X-Device-Token", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"},
                     {"X-App-Platform", "ios"},
                     {"X-App-Bundle-ID", "com.tessaro.parlendo"},
                     {"Authorization", "Bearer token-1"}});
}

// The failure is used up by one start: 503, then 200. The reply log is compared with the bodies
// the client received, and the control calls do not appear in it.
TEST(TestControlTest, FailsOnlyTheNextSessionStartAndRecordsTheRepliesAsSent) {
    StandinServer server(Mode::scripted, Options{.testControl = true});
    EXPECT_EQ(exchange(server, "POST", "/standin/fail-next-session").status, 200);
    const HttpReply failed = startSession(server);
    const HttpReply started = startSession(server);
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(started.status, 200);
    // Requests outside the dictation routes are not replies to compare.
    EXPECT_EQ(bootstrap(server).status, 200);

    const HttpReply replies = exchange(server, "GET", "/standin/replies");
    ASSERT_EQ(replies.status, 200);
    const json::Json expected = json::Json::array(
        {{{"method", "POST"}, {"target", "/v1/dictation/start"}, {"status", 503}, {"body", failed.body}},
         {{"method", "POST"}, {"target", "/v1/dictation/start"}, {"status", 200}, {"body", started.body}}});
    EXPECT_EQ(json::parse(replies.body), expected);
}

// Down closes the connection without any reply, hence status 0 and not an error status. Up
// restores the same routes on the same server.
TEST(TestControlTest, DownCutsTheDictationAndAccountRoutesButNotSignIn) {
    StandinServer server(Mode::scripted, Options{.testControl = true});
    ASSERT_EQ(exchange(server, "POST", "/standin/down").status, 200);
    EXPECT_EQ(startSession(server).status, 0);
    EXPECT_EQ(bootstrap(server).status, 0);
    EXPECT_EQ(exchange(server, "GET", "/v1/environment").status, 200);

    ASSERT_EQ(exchange(server, "POST", "/standin/up").status, 200);
    EXPECT_EQ(startSession(server).status, 200);
    EXPECT_EQ(bootstrap(server).status, 200);
}

// Without the option the refused call also has no effect, as the start after it succeeds. With the
// option, an unknown control name or the wrong method is still a 404.
TEST(TestControlTest, IsNotServedUnlessAskedFor) {
    StandinServer server(Mode::scripted);
    for (const char* control : {"/standin/down", "/standin/fail-next-session"}) {
        EXPECT_EQ(exchange(server, "POST", control).status, 404) << control;
    }
    EXPECT_EQ(startSession(server).status, 200);
    StandinServer controlled(Mode::scripted, Options{.testControl = true});
    EXPECT_EQ(exchange(controlled, "POST", "/standin/sideways").status, 404);
    EXPECT_EQ(exchange(controlled, "GET", "/standin/down").status, 404);
}

}  // namespace
}  // namespace parlendo::standin
