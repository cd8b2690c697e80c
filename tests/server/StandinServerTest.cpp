#include "server/StandinServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server/ConsoleCapture.h"
#include "server/LoopbackHttp.h"
#include "support/Json.h"

namespace parlendo::standin {
namespace {

using namespace std::chrono_literals;
using testing::clientHeaders;
using testing::LoopbackConnection;
using testing::post;

constexpr const char* kWordId = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
// Joined at run time because the id comes from kWordId. The first piece has to be a std::string:
// two plain literals cannot be added with +.
const std::string kFinalizeBody =
    std::string(R"({"audioBase64":"UklGRg==","mimeType":"audio/wav","structure":"text",)") +
    R"("customWords":[{"id":")" + kWordId + R"(","original":"parlendo","replacement":"Parlendo"}]})";

// Only for replies whose body is JSON. Tests that queue plain text or broken bytes compare
// reply.body directly instead.
json::Json bodyOf(const testing::HttpReply& reply) {
    return json::parse(reply.body);
}

// GoogleTest builds a new fixture object for each TEST_F, so server_ starts every test with
// nothing queued, nothing recorded and session numbering at 1.
class StandinServerTest : public ::testing::Test {
  protected:
    StandinServer server_{Mode::scripted};
};

// The cases share one server and run in order. The two start cases depend on that: the first gets
// standin-session-1 and the second standin-session-2, so another start placed before them would
// shift both ids.
TEST_F(StandinServerTest, AnswersEveryEndpointWithADefaultReplyTheClientsAccept) {
    struct Case {
        std::string target;
        std::string body;
        json::Json expected;
    };
    // The format route echoes the transcript untrimmed, spaces included, but a transcript of
    // blanks alone gets the default text while rawText still echoes it. In the finalize case the
    // path is split before it is unescaped: id%2F1%20x stays one segment and comes back as "id/1
    // x". Unescaping first would turn the slash into a separator and miss the route.
    const std::vector<Case> cases = {
        {"/v1/transcribe",
         R"({"audioBase64":"UklGRg==","mimeType":"audio/wav","language":"en"})",
         {{"text", "stand-in transcript"}, {"language", "en"}}},
        {"/v1/format",
         R"({"transcript":" hello there ","structure":"text","correctASRErrors":true})",
         {{"text", " hello there "}, {"rawText", " hello there "}}},
        {"/v1/format",
         R"({"transcript":"   ","structure":"text","correctASRErrors":false})",
         {{"text", "stand-in formatted text"}, {"rawText", "   "}}},
        {"/v1/transcribe-and-format",
         R"({"audioBase64":"UklGRg==","mimeType":"audio/wav","structure":"notes"})",
         {{"text", "Stand-in formatted transcript."}, {"rawText", "stand-in transcript"}}},
        {"/v1/dictation/start",
         R"({"structure":"email"})",
         {{"sessionId", "standin-session-1"}, {"status", "started"}, {"structure", "email"}}},
        {"/v1/dictation/start",
         R"({"structure":"notes"})",
         {{"sessionId", "standin-session-2"}, {"status", "started"}, {"structure", "notes"}}},
        {"/v1/dictation/id%2F1%20x/finalize",
         kFinalizeBody,
         {{"sessionId", "id/1 x"},
          {"status", "transcribed"},
          {"text", "stand-in transcript"},
          {"language", "en"}}},
        {"/v1/dictation/S-9/polish",
         R"({"structure":"formal","correctASRErrors":true})",
         {{"sessionId", "S-9"},
          {"status", "polished"},
          {"text", "Stand-in polished text."},
          {"rawText", "stand-in transcript"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " " + c.body);
        const auto reply = post(server_.port(), c.target, c.body);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.headers.at("content-type"), "application/json");
        // Compares the whole object, so an additional field fails the case just as a missing one
        // does.
        EXPECT_EQ(bodyOf(reply), c.expected);
    }
}

// The port is known only once the server runs, so the expected stream URL is put together from
// port(). The session id in the URL has to match sessionId, since a client would follow the URL to
// reach that same session.
TEST_F(StandinServerTest, RealtimeStartNamesAStreamOnThisServer) {
    auto headers = clientHeaders();
    headers.emplace_back("X-Parlendo-Preview", "realtime-v2");
    const auto reply = post(server_.port(), "/v2/dictation/start",
                            R"({"format":"text","languageHint":"en","surface":"app"})", headers);
    ASSERT_EQ(reply.status, 200);
    const json::Json expected = {{"sessionId", "standin-realtime-1"},
                                 {"streamUrl", "ws://127.0.0.1:" + std::to_string(server_.port()) +
                                                   "/v2/dictation/stream/standin-realtime-1"},
                                 {"resumeToken", "standin-resume-1"},
                                 {"transport", {{"frameMs", 100}}}};
    EXPECT_EQ(bodyOf(reply), expected);
}

// Leading segments such as /proxy/base are ignored and a query string plays no part in matching.
// An empty segment is never skipped, so a doubled or trailing slash gives 404 even though the rest
// of the path names an endpoint.
TEST_F(StandinServerTest, EndpointsBehindABasePathAreServedAndEmptySegmentsAreNot) {
    const std::string body = R"({"audioBase64":"UklGRg==","mimeType":"audio/wav"})";
    EXPECT_EQ(post(server_.port(), "/proxy/base/v1/transcribe", body).status, 200);
    EXPECT_EQ(post(server_.port(), "/v1/transcribe?debug=1", body).status, 200);
    for (const char* target :
         {"//v1/transcribe", "/v1/transcribe/", "/v1/transcribes", "/v1/dictation//finalize"}) {
        SCOPED_TRACE(target);
        const auto reply = post(server_.port(), target, body);
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(bodyOf(reply)["error"], std::string("no endpoint at ") + target);
    }
}

// Two rules meet here: an exact route beats one with "*" even when it was queued later, and
// replies under the same route leave in queue order. The first abc request takes the exact 503,
// xyz takes the wildcard 500, the second abc takes the remaining wildcard 401, and the third abc
// finds nothing queued and gets the default 200.
TEST_F(StandinServerTest, QueuedRepliesAreUsedFirstInFirstOutThenTheDefault) {
    server_.enqueue("POST /v1/dictation/*/finalize", {.status = 500, .body = "first"});
    server_.enqueue("POST /v1/dictation/*/finalize", {.status = 401, .body = R"({"error":"auth_required"})"});
    server_.enqueue("POST /v1/dictation/abc/finalize", {.status = 503, .body = "exact"});

    const auto first = post(server_.port(), "/v1/dictation/abc/finalize", kFinalizeBody);
    const auto second = post(server_.port(), "/v1/dictation/xyz/finalize", kFinalizeBody);
    const auto third = post(server_.port(), "/v1/dictation/abc/finalize", kFinalizeBody);
    const auto fourth = post(server_.port(), "/v1/dictation/abc/finalize", kFinalizeBody);

    EXPECT_EQ(first.status, 503);  // a route without "*" comes before one with it
    EXPECT_EQ(first.body, "exact");
    EXPECT_EQ(second.status, 500);
    EXPECT_EQ(second.body, "first");
    EXPECT_EQ(third.status, 401);
    EXPECT_EQ(fourth.status, 200);
    EXPECT_EQ(bodyOf(fourth)["sessionId"], "abc");
}

// Bytes 0xff and 0xfe never occur in valid UTF-8, so this body survives only if the server passes
// it on without treating it as text or JSON. A Content-Type given with the reply is sent in place
// of the default application/json.
TEST_F(StandinServerTest, ScriptedRepliesAreSentAsGiven) {
    const std::string notUtf8 = "\xff\xfe broken";
    server_.enqueue(
        "POST /v1/transcribe",
        {.status = 500, .body = notUtf8, .headers = {{"Content-Type", "text/plain"}, {"X-Trace", "7"}}});
    // HTTP gives a 204 no body, so the client has to finish reading this reply from its head
    // alone.
    server_.enqueue("POST /v1/transcribe", {.status = 204});
    const std::string body = R"({"audioBase64":"UklGRg==","mimeType":"audio/wav"})";

    const auto failed = post(server_.port(), "/v1/transcribe", body);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, notUtf8);
    EXPECT_EQ(failed.headers.at("content-type"), "text/plain");
    EXPECT_EQ(failed.headers.at("x-trace"), "7");

    const auto empty = post(server_.port(), "/v1/transcribe", body);
    EXPECT_EQ(empty.status, 204);
    EXPECT_EQ(empty.body, "");
}

// Queueing a reply is enough to make an otherwise unknown path answer. The request is written by
// hand because the post helper sends only POST.
TEST_F(StandinServerTest, AReplyQueuedForAnotherPathIsServedThere) {
    server_.enqueue("GET /health", {.body = R"({"ok":true})"});
    LoopbackConnection connection(server_.port());
    connection.send(testing::requestText("GET", "/health", "", {}));
    const auto reply = connection.read();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"ok":true})");
    EXPECT_EQ(post(server_.port(), "/health", "").status, 404);  // the queue is used up
}

// A route needs a method, a space and a path starting with a slash. The four strings each break
// one part: no method, no path, a path without its slash, and an empty method before the space.
// The error comes from enqueue itself, so a mistyped route fails at once and not as a reply that
// is never used.
TEST_F(StandinServerTest, RejectsARouteWithoutMethodAndPath) {
    for (const char* route : {"/v1/transcribe", "POST", "POST v1/transcribe", " /v1/transcribe"}) {
        EXPECT_THROW(server_.enqueue(route, {}), std::invalid_argument) << route;
    }
}

// The target is recorded still escaped, unlike the sessionId in replies, which is unescaped.
// Header names are looked up in lower case whatever case the client sent. The device token and
// bundle id are there because post adds the usual client headers when none are passed.
TEST_F(StandinServerTest, RecordsEveryRequestInOrderAsReceived) {
    post(server_.port(), "/v1/dictation/a%2Fb/polish", R"({"structure":"text","correctASRErrors":true})");
    post(server_.port(), "/v1/format", "not json");
    post(server_.port(), "/elsewhere", "x");

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/dictation/a%2Fb/polish");
    EXPECT_EQ(requests[0].body, R"({"structure":"text","correctASRErrors":true})");
    EXPECT_EQ(requests[0].headers.at("x-device-token"), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    EXPECT_EQ(requests[0].headers.at("x-app-bundle-id"), "com.tessaro.parlendo");
    EXPECT_EQ(requests[1].body, "not json");  // rejected requests are recorded too
    EXPECT_EQ(requests[2].target, "/elsewhere");
}

// Both requests go over one connection, each reply being read before the next request is sent. The
// second id shows that numbering continues across requests.
TEST_F(StandinServerTest, KeepsAConnectionOpenForFurtherRequests) {
    LoopbackConnection connection(server_.port());
    connection.post("/v1/dictation/start", R"({"structure":"text"})");
    EXPECT_EQ(connection.read().status, 200);
    connection.post("/v1/dictation/start", R"({"structure":"text"})");
    const auto second = connection.read();
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(bodyOf(second)["sessionId"], "standin-session-2");
}

// The reply has to arrive whole before the close, so it is read first and the end of the
// connection is checked after it.
TEST_F(StandinServerTest, ClosesAfterTheReplyWhenTheClientAsksForIt) {
    auto headers = clientHeaders();
    headers.emplace_back("Connection", "close");
    LoopbackConnection connection(server_.port());
    connection.post("/v1/dictation/start", R"({"structure":"text"})", headers);
    EXPECT_EQ(connection.read().status, 200);
    EXPECT_TRUE(connection.closedByServer());
}

// The body is held back until the interim 100 has been read. A server that waited for the whole
// request before answering would leave both sides waiting for each other.
TEST_F(StandinServerTest, AnswersExpectContinueBeforeTheBody) {
    auto headers = clientHeaders();
    headers.emplace_back("Expect", "100-continue");
    const std::string body = R"({"structure":"social"})";
    std::string request = testing::requestText("POST", "/v1/dictation/start", body, headers);
    LoopbackConnection connection(server_.port());
    // The body is the last part of the request text, so dropping its length from the end leaves
    // exactly the head with its closing blank line.
    connection.send(request.substr(0, request.size() - body.size()));
    EXPECT_EQ(connection.read().status, 100);
    connection.send(body);
    const auto reply = connection.read();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(bodyOf(reply)["structure"], "social");
}

// A request that cannot be parsed has no method or target to record, and nothing marks where the
// next one would begin, so the server answers once and closes.
TEST_F(StandinServerTest, AnswersMalformedHttpWith400AndRecordsNothing) {
    LoopbackConnection connection(server_.port());
    connection.send("this is not http\r\n\r\n");
    const auto reply = connection.read();
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(bodyOf(reply)["error"].get<std::string>().find("malformed HTTP request"), std::string::npos);
    EXPECT_TRUE(connection.closedByServer());
    EXPECT_TRUE(server_.requests().empty());
}

// No body byte is ever sent: the 413 has to come from the declared length alone. Waiting for the
// body first would hang this test.
TEST_F(StandinServerTest, RefusesABodyPastTheLimitWith413) {
    LoopbackConnection connection(server_.port());
    connection.send("POST /v1/transcribe HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\n\r\n");
    EXPECT_EQ(connection.read().status, 413);
    EXPECT_TRUE(connection.closedByServer());
}

// A status of 0 from read means the connection ended with no reply. The request still counts as
// received, and the drop uses up its queue entry, so the next start is answered normally.
TEST_F(StandinServerTest, ADroppedConnectionEndsWithoutAReplyAfterItsDelay) {
    server_.enqueue("POST /v1/dictation/start", {.delay = 100ms, .dropConnection = true});
    // Taken before connecting, so the measured time covers the full delay and the lower bound
    // holds however slow the machine is.
    const auto started = std::chrono::steady_clock::now();
    LoopbackConnection connection(server_.port());
    connection.post("/v1/dictation/start", R"({"structure":"text"})");
    EXPECT_EQ(connection.read().status, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(post(server_.port(), "/v1/dictation/start", R"({"structure":"text"})").status, 200);
}

TEST_F(StandinServerTest, ADelayedReplyHoldsUpNoOtherConnection) {
    // Longer than a loaded machine takes to answer the prompt request.
    constexpr auto kDelay = 5s;
    server_.enqueue("POST /v1/dictation/start", {.body = R"({"late":true})", .delay = kDelay});
    const auto started = std::chrono::steady_clock::now();
    LoopbackConnection delayed(server_.port());
    delayed.post("/v1/dictation/start", R"({"structure":"text"})");
    LoopbackConnection prompt(server_.port());
    prompt.post("/v1/dictation/start", R"({"structure":"text"})");

    // The prompt reply is read first. If one connection's delay blocked the others, this read
    // would return only after kDelay and the upper bound below would fail.
    EXPECT_EQ(prompt.read().status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kDelay);
    const auto answer = delayed.read();
    EXPECT_GE(std::chrono::steady_clock::now() - started, kDelay);
    EXPECT_EQ(answer.body, R"({"late":true})");
}

// Stalled requests are given no reply, so only stop() can end their connections. The queue holds
// one stalling reply for each of the two finalize requests.
TEST_F(StandinServerTest, StopClosesStalledConnectionsPromptly) {
    server_.enqueue("POST /v1/dictation/*/finalize", {.stall = true});
    server_.enqueue("POST /v1/dictation/*/finalize", {.stall = true});
    LoopbackConnection first(server_.port());
    first.post("/v1/dictation/a/finalize", kFinalizeBody);
    LoopbackConnection second(server_.port());
    second.post("/v1/dictation/b/finalize", kFinalizeBody);
    // Other connections are still served while two stall.
    EXPECT_EQ(post(server_.port(), "/v1/dictation/start", R"({"structure":"text"})").status, 200);
    // Both stalled requests have arrived once the server has recorded all three.
    ASSERT_EQ(server_.requests().size(), 3u);

    const auto started = std::chrono::steady_clock::now();
    server_.stop();
    // A stalled reply never comes: any bound short of a hang tells waiting for it apart.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    // After stop() both clients see the end of the connection without a reply. The port number and
    // the recorded requests remain readable, but connecting to the port fails.
    EXPECT_EQ(first.read().status, 0);
    EXPECT_EQ(second.read().status, 0);
    EXPECT_THROW(LoopbackConnection{server_.port()}, std::runtime_error);
    EXPECT_EQ(server_.requests().size(), 3u);
    server_.stop();  // a second stop does nothing
}

TEST(StandinServerLogTest, EachRequestLineTellsWhenItWasWholeAndAnsweredOnTheMonotonicClock) {
    // Declared before the server, so it is destroyed after it and outlives the server that was
    // given its options.
    testing::ConsoleCapture console;
    StandinServer server(Mode::scripted, console.options());
    // A steady_clock reading has an arbitrary zero point. Client and server stamps can be compared
    // here because both come from the same clock in one process.
    const auto seconds = [](std::chrono::steady_clock::time_point time) {
        return std::chrono::duration<double>(time.time_since_epoch()).count();
    };

    const double before = seconds(std::chrono::steady_clock::now());
    ASSERT_EQ(post(server.port(), "/v1/dictation/start", R"({"structure":"text"})").status, 200);
    const double after = seconds(std::chrono::steady_clock::now());

    const std::vector<std::string> lines = console.lines();
    // One request gives one line. The assertion also stops the test before lines[0] could be read
    // from an empty vector.
    ASSERT_EQ(lines.size(), 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match,
                                 std::regex(R"(POST /v1/dictation/start -> 200 \((\d+) ms; )"
                                            R"(whole at (\d+\.\d{6}) s, answered at (\d+\.\d{6}) s\))")))
        << lines[0];
    const double whole = std::stod(match[2]);
    const double answered = std::stod(match[3]);
    // Printed to the microsecond, so a stamp may sit half of one outside the client's own readings.
    EXPECT_GE(whole, before - 1e-6);
    EXPECT_LE(whole, answered);
    EXPECT_LE(answered, after + 1e-6);
    // The printed duration is a whole number of milliseconds, so it may differ from the stamps by
    // a fraction: 1.7 ms could appear as 1 or 2.
    EXPECT_NEAR(std::stoi(match[1]), (answered - whole) * 1000, 1.0);
}

// The first server stays alive and keeps its port while the second asks for the same one, and the
// constructor reports the clash by throwing.
TEST(StandinServerPortTest, ReportsAPortInUseAsAnError) {
    StandinServer first(Mode::scripted);
    EXPECT_THROW(StandinServer(Mode::scripted, first.port()), StandinError);
    EXPECT_EQ(first.baseUrl(), "http://127.0.0.1:" + std::to_string(first.port()));
}

}  // namespace
}  // namespace parlendo::standin
