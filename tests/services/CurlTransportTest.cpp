#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "server/StandinServer.h"
#include "services/StallWatch.h"
#include "services/curl/CurlTransport.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using standin::ScriptedReply;

// Bounds for calls that end on real time: generous, so a loaded machine does not fail them, yet
// far below the production limits (60 s idle, 300 s in all) they would otherwise run into.
constexpr auto kPromptly = 5s;
// For calls that first have to wait out a configured limit of one to two seconds.
constexpr auto kShortLimitBound = 20s;

// A test makes its own CurlTransport as a local variable, so the transport is gone before the
// fixture's members are destroyed. Those go in reverse order: curl, then server, then stalls.
class CurlTransportTest : public ::testing::Test {
  protected:
    // Returns a plain value, so a test can still replace the URL, add headers or attach a body
    // source before sending.
    HttpRequest post(std::string_view path, std::string body = "{}") const {
        HttpRequest request;
        request.url = server.baseUrl() + std::string(path);
        request.method = "POST";
        request.headers.set("Content-Type", "application/json");
        request.body = std::move(body);
        return request;
    }

    // The transfer's error, and how long the call took.
    static std::pair<std::optional<TransportError>, Clock::duration> failureOf(CurlTransport& transport,
                                                                               const HttpRequest& request,
                                                                               std::stop_token stop = {}) {
        const auto started = Clock::now();
        try {
            // Only TransportError is turned into a result. Any other exception leaves failureOf
            // and fails the test, directly or through the future's get().
            transport.send(request, stop);
        } catch (const TransportError& error) {
            return {error, Clock::now() - started};
        }
        // A transfer that succeeds gives no error, so the ASSERT_TRUE(error) in the tests is what
        // proves that the call failed.
        return {std::nullopt, Clock::now() - started};
    }

    StallWatch stalls;  // outlives the server, which reports to it from its threads
    // Within this fixture stalls is fed by these log lines alone, so every waitFor in the tests
    // depends on this callback and on the log level.
    standin::StandinServer server{
        standin::Mode::scripted,
        {.logLevel = standin::LogLevel::info, .log = [this](std::string_view line) { stalls.note(line); }}};
    CurlLibrary curl;
};

TEST_F(CurlTransportTest, SendsTheBodyAndHeadersAsGiven) {
    CurlTransport transport(curl);
    // The last value holds the reply back for 200 ms, which gives the timeline check below a known
    // minimum.
    server.enqueue("POST /echo", {201, "created", {{"Content-Type", "text/plain"}}, 200ms});
    // Above 1 MB libcurl would by itself ask for a 100-continue, so a small body would not
    // exercise the "expect" check below.
    HttpRequest request = post("/echo", std::string(3'000'000, 'x'));
    // An empty value needs care with libcurl, which takes a plain "Name:" line as an order to
    // leave that header out.
    request.headers.set("X-Empty", "");
    request.headers.set("x-custom", "first");
    // The same name in another case: the server has to see the value set last, not the first one.
    request.headers.set("X-Custom", "second");

    const HttpResponse response = transport.send(request, {});
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "created");
    ASSERT_TRUE(response.metrics);
    // The server's time, upload included, runs from the request to the reply's first byte.
    const TransactionMetrics& timeline = response.metrics->transactions.at(0);
    ASSERT_TRUE(timeline.requestStart && timeline.responseStart && timeline.responseEnd);
    // The timeline counts in microseconds, so the scripted 200 ms are 200'000.
    EXPECT_GE(*timeline.responseStart - *timeline.requestStart, 200'000);
    EXPECT_LE(*timeline.responseStart, *timeline.responseEnd);

    const standin::RecordedRequest recorded = server.requests().at(0);
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.body.size(), 3'000'000u);
    EXPECT_EQ(recorded.headers.at("x-custom"), "second");
    EXPECT_EQ(recorded.headers.at("x-empty"), "");
    EXPECT_EQ(recorded.headers.count("expect"), 0u);  // no 100-continue round trip before a large body
    // The test sets no such header, so the offer of gzip comes from the transport itself.
    EXPECT_NE(recorded.headers.at("accept-encoding").find("gzip"), std::string::npos);
}

TEST_F(CurlTransportTest, ARequestWithoutABodySendsNoBodyHeaders) {
    CurlTransport transport(curl);
    // A path of no stand-in route, so that the queued reply answers whatever the headers.
    server.enqueue("DELETE /v1/items/1", {204, ""});
    // Built by hand because post() would add a content type and a body.
    HttpRequest request;
    request.url = server.baseUrl() + "/v1/items/1";
    request.method = "DELETE";
    EXPECT_EQ(transport.send(request, {}).status, 204);
    const standin::RecordedRequest recorded = server.requests().at(0);
    EXPECT_EQ(recorded.method, "DELETE");
    EXPECT_EQ(recorded.headers.count("content-type"), 0u);
    EXPECT_TRUE(recorded.body.empty());
}

TEST_F(CurlTransportTest, RefusesHeaderValuesThatWouldAddLines) {
    CurlTransport transport(curl);
    HttpRequest request = post("/echo");
    // Written out as it stands, the CR LF would end this header line and start a second header,
    // X-Injected. The whole request has to fail before anything reaches the server.
    request.headers.set("X-Device-Token", "token\r\nX-Injected: yes");
    const auto [error, elapsed] = failureOf(transport, request);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -1);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CurlTransportTest, OnlyHttpIsSpoken) {
    CurlTransport transport(curl);
    HttpRequest request = post("/echo");
    request.url = "file:///etc/hostname";
    const auto [error, elapsed] = failureOf(transport, request);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -1002);
    // Metrics are present but hold no transaction, since no HTTP exchange took place. A call
    // stopped before it starts has no metrics at all.
    ASSERT_TRUE(error->metrics());
    EXPECT_TRUE(error->metrics()->transactions.empty());
}

TEST_F(CurlTransportTest, AStalledReplyTimesOutAtTheRequestLimit) {
    // The server sends nothing back, so either limit may end the call. The lower bound on the
    // elapsed time is therefore the shorter one, 1 s.
    CurlTransport transport(curl, {.idleTimeout = 1s, .requestTimeout = 2s});
    server.enqueue("POST /slow", {.stall = true});
    const auto [error, elapsed] = failureOf(transport, post("/slow"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -1001);
    EXPECT_EQ(error->description(), "The request timed out.");
    EXPECT_GE(elapsed, 1s);
    EXPECT_LT(elapsed, kShortLimitBound);
    ASSERT_TRUE(error->metrics());
    // The attempt is on record as a transaction, but without a first byte of reply.
    EXPECT_FALSE(error->metrics()->transactions.at(0).responseStart);
}

TEST_F(CurlTransportTest, AnIdleTransferTimesOutAtTheIdleLimit) {
    // Not a window's average: the limit counts from the last byte; well before the request limit,
    // with room for a loaded machine's wake-ups.
    constexpr auto kIdle = 1500ms;
    // The request limit of 120 s lies far beyond the 20 s bound checked below, so a call that ends
    // in time can only have met the idle limit.
    CurlTransport transport(curl, {.idleTimeout = kIdle, .requestTimeout = 120s});
    server.enqueue("POST /slow", {.stall = true});
    const auto [error, elapsed] = failureOf(transport, post("/slow"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -1001);
    EXPECT_GE(elapsed, kIdle);
    EXPECT_LT(elapsed, kShortLimitBound);
}

TEST_F(CurlTransportTest, ARefusedConnectionFailsAtOnce) {
    std::string closedUrl;
    {
        // This server lives just long enough to give out an address. Once the block ends nothing
        // listens there, so connecting is refused instead of timing out.
        standin::StandinServer closed(standin::Mode::scripted);
        closedUrl = closed.baseUrl() + "/v1/format";
    }
    CurlTransport transport(curl, {.idleTimeout = 1s, .requestTimeout = 2s});
    HttpRequest request = post("/");
    request.url = closedUrl;
    const auto [error, elapsed] = failureOf(transport, request);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -1004);
    EXPECT_EQ(error->description(), "Could not connect to the server.");
    EXPECT_LT(elapsed, kPromptly);
}

TEST_F(CurlTransportTest, ADroppedConnectionIsALostConnection) {
    CurlTransport transport(curl);
    server.enqueue("POST /drop", {.dropConnection = true});
    const auto [error, elapsed] = failureOf(transport, post("/drop"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -1005);
}

TEST_F(CurlTransportTest, ABodyIsNotSentAgainWhenAReusedConnectionDiesWithoutAReply) {
    CurlTransport transport(curl);
    server.enqueue("POST /upload", {200, "first"});
    server.enqueue("POST /upload", {.dropConnection = true});
    // Bait for a resend: libcurl by itself repeats a request when a reused connection closes
    // before any reply byte. If that happened, this reply would turn the expected error into a
    // success.
    server.enqueue("POST /upload", {200, "sent twice"});
    // Completes a normal exchange first, so that a kept-alive connection is there for the next
    // request to reuse.
    EXPECT_EQ(transport.send(post("/upload"), {}).body, "first");

    const auto [error, elapsed] = failureOf(transport, post("/upload", R"({"audio":"..."})"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -1005);
    // One for the first upload and one for the dropped one; a resend would make it three.
    EXPECT_EQ(server.requests().size(), 2u);
}

// A body of `size` bytes, written as it is read: byte i is 'a' + i % 26.
class PatternBody final : public HttpBodySource {
  public:
    explicit PatternBody(std::size_t size) : size_(size) {}
    std::size_t size() const override { return size_; }
    // Each byte depends on its absolute offset and not on earlier calls, so the body may be read
    // in pieces of any size. Three bytes from offset 25 are 'z', 'a', 'b'. A piece read from a
    // wrong offset shows up in the comparison unless it is off by a multiple of 26.
    void read(std::size_t offset, std::span<char> out) const override {
        for (char& c : out) c = static_cast<char>('a' + offset++ % 26);
    }
    // The reference text, filled by one single read, to compare with what arrived in pieces.
    static std::string whole(std::size_t size) {
        std::string text(size, '\0');
        PatternBody(size).read(0, text);
        return text;
    }

  private:
    std::size_t size_;
};

TEST_F(CurlTransportTest, AStreamedBodyGoesOutWithItsExactLengthAndOnlyOnce) {
    CurlTransport transport(curl);
    server.enqueue("POST /upload", {200, "first"});
    server.enqueue("POST /upload", {.dropConnection = true});
    server.enqueue("POST /upload", {200, "sent twice"});
    HttpRequest streamed = post("/upload", "ignored when a source is given");
    // An odd size, so that it does not divide evenly into buffers of an even size and the last
    // piece is a short one.
    streamed.bodySource = std::make_shared<PatternBody>(3'000'017);
    EXPECT_EQ(transport.send(streamed, {}).body, "first");
    const standin::RecordedRequest recorded = server.requests().at(0);
    EXPECT_EQ(recorded.headers.at("content-length"), "3000017");
    EXPECT_EQ(recorded.body, PatternBody::whole(3'000'017));

    // The reused connection dies after taking the body: the request is not sent again.
    streamed.bodySource = std::make_shared<PatternBody>(100'000);
    const auto [error, elapsed] = failureOf(transport, streamed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -1005);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(CurlTransportTest, AStopEndsATransferInFlightPromptly) {
    CurlTransport transport(curl);
    server.enqueue("POST /slow", {.stall = true});
    std::stop_source stop;
    auto stalled =
        std::async(std::launch::async, [&] { return failureOf(transport, post("/slow"), stop.get_token()); });
    // Without this wait the stop could come before the transfer has begun, which is the separate
    // case of the next test.
    ASSERT_TRUE(stalls.waitFor(1, kPromptly));
    stop.request_stop();
    ASSERT_EQ(stalled.wait_for(kPromptly), std::future_status::ready);
    const auto [error, elapsed] = stalled.get();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancellation());
    EXPECT_EQ(error->description(), "cancelled");
    EXPECT_EQ(error->underlying()->code, 42);

    // The transport goes on serving.
    EXPECT_EQ(transport.send(post("/not-served"), {}).status, 404);
}

TEST_F(CurlTransportTest, AStopRequestedBeforeSendingSendsNothing) {
    CurlTransport transport(curl);
    std::stop_source stop;
    stop.request_stop();
    const auto [error, elapsed] = failureOf(transport, post("/echo"), stop.get_token());
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancellation());
    EXPECT_FALSE(error->metrics());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CurlTransportTest, DestroyingTheTransportCancelsWhatIsInFlight) {
    server.enqueue("POST /slow", {.stall = true});
    // Declared outside the block so that the result can be read after the transport is gone. The
    // other thread uses the transport by reference, so the destructor must not finish while that
    // call is still inside send().
    std::future<std::pair<std::optional<TransportError>, Clock::duration>> stalled;
    {
        CurlTransport transport(curl);
        stalled = std::async(std::launch::async, [&] { return failureOf(transport, post("/slow")); });
        // Only a call already inside send() may meet the destructor.
        ASSERT_TRUE(stalls.waitFor(1, kPromptly));
    }
    ASSERT_EQ(stalled.wait_for(kPromptly), std::future_status::ready);
    const auto [error, elapsed] = stalled.get();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancellation());
}

TEST_F(CurlTransportTest, ShuttingDownEndsCallsThatNobodyCanStopAndRefusesLaterOnes) {
    CurlTransport transport(curl);
    server.enqueue("POST /slow", {.stall = true});
    // No stop token is passed, so apart from the time limits only shutDown() can end this call.
    auto stalled = std::async(std::launch::async, [&] { return failureOf(transport, post("/slow")); });
    ASSERT_TRUE(stalls.waitFor(1, kPromptly));
    transport.shutDown();
    ASSERT_EQ(stalled.wait_for(kPromptly), std::future_status::ready);
    const auto [error, elapsed] = stalled.get();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancellation());

    const auto [later, laterElapsed] = failureOf(transport, post("/echo"));
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->isCancellation());
    // Still only the stalled request: the later one was refused without reaching the server.
    EXPECT_EQ(server.requests().size(), 1u);
    transport.shutDown();  // again, as the destructor will
}

TEST_F(CurlTransportTest, StopsRequestedWhileTheTransportIsDestroyedAreHarmless) {
    constexpr int kCallers = 4;
    // One source for all callers, so a single request_stop() reaches every transfer at once.
    std::stop_source stop;
    std::vector<std::future<std::pair<std::optional<TransportError>, Clock::duration>>> calls;
    std::future<void> stopping;
    {
        CurlTransport transport(curl);
        for (int i = 0; i < kCallers; ++i) {
            // One stalled reply for each caller, as a queued reply serves one request.
            server.enqueue("POST /slow", {.stall = true});
            calls.push_back(std::async(
                std::launch::async, [&] { return failureOf(transport, post("/slow"), stop.get_token()); }));
        }
        ASSERT_TRUE(stalls.waitFor(kCallers, kPromptly));
        // The callers' stop callbacks run while the destructor cancels their transfers.
        stopping = std::async(std::launch::async, [&] { stop.request_stop(); });
    }
    stopping.get();
    for (auto& call : calls) {
        ASSERT_EQ(call.wait_for(kPromptly), std::future_status::ready);
        const auto [error, elapsed] = call.get();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isCancellation());
    }
}

}  // namespace
}  // namespace parlendo
