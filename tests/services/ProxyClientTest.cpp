/*
 * Exercises ProxyClient end to end: requests are built from sign-in state, app properties and a
 * device token, sent to a scripted local server, and turned into a body or a ProxyError. The
 * fixture's storage, session tokens, keychain, settings suite and log are shared by the client and
 * the tests, so a test changes one of them, makes a call, and reads the effect from the request,
 * the server's record or the log entries. Replies are queued before the call that consumes them.
 * Log entries and token calls pile up within a test, so checks inside a loop compare counts from
 * before and after.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <thread>

#include "ServicesFixture.h"
#include "services/ProxyError.h"
#include "services/ProxyRequestBodies.h"
#include "support/Uuid.h"

namespace parlendo {
namespace {

using standin::ScriptedReply;

class ProxyClientTest : public ServicesFixture {
  protected:
    // The status of a failed call, or kind -1 when the call succeeded.
    struct Outcome {
        // formatWithReply fills exactly one of the two: the body on success, the error on failure.
        std::optional<std::string> body;
        std::optional<ProxyError> error;
    };
    // Queues the reply for the next format call and then makes that call, so each use consumes its
    // own reply. An exception other than ProxyError is not caught and fails the test.
    Outcome formatWithReply(ScriptedReply reply) {
        server.enqueue("POST /v1/format", std::move(reply));
        try {
            return {proxy.format("hello", "text", true), std::nullopt};
        } catch (const ProxyError& error) {
            return {std::nullopt, error};
        }
    }
};

TEST_F(ProxyClientTest, AuthorizationFollowsTheSignInState) {
    // Holds nothing but the bundle identifier, so a client built on it finds no sign-in key. It
    // shares storage, session tokens and log with proxy, which leaves the app properties as the
    // difference between the two.
    const AppInfo withoutKey(PropertyDictionary{{"CFBundleIdentifier", kBundleId}});
    ProxyClient keyless(transport, config, deviceTokens, storage, sessionTokens, withoutKey, log, clock);
    // A token is used after trimming: " tok-1 \n" is sent as "Bearer tok-1", while " \n" trims to
    // nothing and counts as no token. Being signed out, having auth disabled or lacking a key are
    // ordinary guest states without a warning; a signed-in user without a usable token is a guest
    // with one.
    const struct {
        const char* name;
        ProxyClient* client;
        bool enabled;
        std::optional<std::string> userId;
        std::optional<std::string> token;  // the sign-in client's answer
        std::optional<std::string> failure;
        std::optional<std::string> authorization;
        std::optional<std::string> skippedMessage;  // the warning logged, if any
    } cases[] = {
        {"signed in", &proxy, true, "user_1", " tok-1 \n", {}, "Bearer tok-1", {}},
        {"signed out", &proxy, true, {}, "tok", {}, {}, {}},
        {"auth disabled", &proxy, false, "user_1", "tok", {}, {}, {}},
        {"no key", &keyless, true, "user_1", "tok", {}, {}, {}},
        {"blank token",
         &proxy,
         true,
         "user_1",
         " \n",
         {},
         {},
         "Signed-in auth state had no usable Clerk token"},
        {"no token", &proxy, true, "user_1", {}, {}, {}, "Signed-in auth state had no usable Clerk token"},
        {"failure", &proxy, true, "user_1", {}, "Clerk is offline", {}, "Clerk is offline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storage.saveAuthState(c.enabled, c.userId);
        sessionTokens.answer(c.token);
        // Comes after answer(), so that the failure is what the client meets in the case that has
        // one.
        if (c.failure) sessionTokens.fail(*c.failure);
        // Taken before the request, because the call counter and the log carry over from the
        // earlier cases.
        const int callsBefore = sessionTokens.calls();
        const std::size_t skippedBefore = entries("proxy.authHeader.skipped").size();

        // The request is built and inspected here but not sent, so nothing needs to listen at that
        // address.
        const HttpRequest request = c.client->makeProxyRequest("http://127.0.0.1:9/v1/format");

        const std::optional<std::string_view> authorization = request.headers.value("Authorization");
        EXPECT_EQ(authorization ? std::optional<std::string>(*authorization) : std::nullopt, c.authorization);
        EXPECT_EQ(ProxyClient::authMode(request), c.authorization ? "authenticated" : "guest");
        // The sign-in client is asked when auth is enabled, a user is known and the app has a key.
        // A blank token still counts as one call, since its value is judged after the answer.
        const bool asked = c.enabled && c.userId && c.client == &proxy;
        EXPECT_EQ(sessionTokens.calls() - callsBefore, asked ? 1 : 0);
        const std::vector<PipelineLogEntry> skipped = entries("proxy.authHeader.skipped");
        ASSERT_EQ(skipped.size() - skippedBefore, c.skippedMessage ? 1u : 0u);
        if (c.skippedMessage) {
            const PipelineLogEntry& entry = skipped.back();
            EXPECT_EQ(entry.level, PipelineLogLevel::warning);
            EXPECT_EQ(entry.category, "network");
            EXPECT_EQ(entry.message, c.skippedMessage);
            EXPECT_EQ(entry.function, "loadBearerToken()");
            EXPECT_FALSE(entry.sessionId);
            EXPECT_EQ(entry.metadata,
                      (PipelineLogMetadata{{"signedIn", PipelineLogValue::boolean(true)},
                                           {"authEnabled", PipelineLogValue::boolean(true)}}));
        }
    }
    // These are the options of the latest call: the default token template, a cached token
    // allowed, and a token with less than 10 seconds left not wanted.
    const std::optional<SessionTokenOptions> options = sessionTokens.lastOptions();
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->tokenTemplate);
    EXPECT_EQ(options->expirationBufferSeconds, 10.0);
    EXPECT_FALSE(options->skipCache);
}

TEST_F(ProxyClientTest, ApplicationHeadersFollowTheInfoPlist) {
    const HttpRequest full = proxy.makeProxyRequest("http://127.0.0.1:9/x", true);
    // Copies the value out of the view, so the result doesn't depend on the request's lifetime and
    // compares directly with plain strings.
    const auto header = [](const HttpRequest& request, std::string_view name) {
        const std::optional<std::string_view> value = request.headers.value(name);
        return value ? std::optional<std::string>(*value) : std::nullopt;
    };
    EXPECT_EQ(full.url, "http://127.0.0.1:9/x");
    EXPECT_EQ(header(full, "X-App-Platform"), "macos");
    EXPECT_EQ(header(full, "X-App-Bundle-ID"), kBundleId);
    EXPECT_EQ(header(full, "X-App-Version"), "1.4.0");
    EXPECT_EQ(header(full, "X-App-Build"), "212");
    EXPECT_EQ(header(full, "X-Parlendo-Preview"), "realtime-v2");

    // The version is a number here, not a string, and counts as absent: its header is left out, as
    // is the build's. The bundle identifier has a fallback instead, "unknown".
    const AppInfo bare(PropertyDictionary{{"CFBundleShortVersionString", 14}});
    ProxyClient bareClient(transport, config, deviceTokens, storage, sessionTokens, bare, log, clock);
    const HttpRequest minimal = bareClient.makeProxyRequest("http://127.0.0.1:9/x");
    EXPECT_EQ(header(minimal, "X-App-Bundle-ID"), "unknown");
    EXPECT_EQ(header(minimal, "X-App-Version"), std::nullopt);
    EXPECT_EQ(header(minimal, "X-App-Build"), std::nullopt);
    // The preview header depends on the second argument of makeProxyRequest, which is true for the
    // first request and left out for this one.
    EXPECT_EQ(header(minimal, "X-Parlendo-Preview"), std::nullopt);
    EXPECT_TRUE(header(minimal, "X-Device-Token"));
}

TEST_F(ProxyClientTest, TheDeviceTokenIsMadeOnceAndSentWithEveryRequest) {
    proxy.format("one", "text", true);
    proxy.format("two", "text", true);
    const std::vector<standin::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string token = requests[0].headers.at("x-device-token");
    EXPECT_EQ(requests[1].headers.at("x-device-token"), token);
    ASSERT_TRUE(Uuid::parse(token));
    // parse() alone would also accept lower case; equality with upper() shows that the token was
    // made in upper case.
    EXPECT_EQ(Uuid::parse(token)->upper(), token);
    // The token sent is the one stored, which is how a later run can find it again.
    EXPECT_EQ(keychain.loadDeviceToken(), token);
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer session-token");
    EXPECT_EQ(requests[0].headers.at("x-app-platform"), "macos");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    // libcurl can add "Expect: 100-continue" to a request with a body and then hold the body back
    // while it waits for the server's go-ahead.
    EXPECT_EQ(requests[0].headers.count("expect"), 0u);
}

TEST_F(ProxyClientTest, AStoredDeviceTokenIsSentUnchanged) {
    // Not a UUID on purpose: a stored token is taken as it is, neither checked nor replaced.
    keychain.saveDeviceToken("stored-token");
    proxy.format("one", "text", true);
    EXPECT_EQ(onlyRequest().headers.at("x-device-token"), "stored-token");
}

TEST_F(ProxyClientTest, AnOverrideWithAPathPrefixesEveryEndpoint) {
    // The override ends in a slash and the endpoint starts with one, yet the target below has a
    // single slash between them.
    suite.set(ProxyConfig::kBaseUrlKey, server.baseUrl() + "/proxy/");
    const std::vector<float> samples(160, 0.1f);
    proxy.transcribe(*encodeWAV(samples, 16000.0), "audio/wav", std::nullopt);
    EXPECT_EQ(onlyRequest().target, "/proxy/v1/transcribe");
}

TEST_F(ProxyClientTest, StatusesMapToBodiesAndErrors) {
    using Kind = ProxyError::Kind;
    // For 401 and 403 the message comes from the reply, trimmed: JSON gives its message with the
    // code in parentheses, plain text gives itself, and a blank body gives none. The description
    // is then chosen from that message. Other statuses outside the 2xx range become upstream
    // errors that quote the body, and bytes that are not UTF-8 are quoted as nothing.
    const struct {
        ScriptedReply reply;
        std::optional<std::string> body;
        std::optional<Kind> kind;
        std::optional<std::string> message;  // of unauthorized
        std::string description;
    } cases[] = {
        {{200, "reply bytes"}, "reply bytes", {}, {}, ""},
        {{204, ""}, "", {}, {}, ""},
        {{401, R"({"message":"Sign in first","code":"auth_required"})"},
         {},
         Kind::unauthorized,
         "Sign in first (auth_required)",
         "Your session expired. Sign in again, then try once more."},
        {{403, "  invalid_token  ", {{"Content-Type", "text/plain"}}},
         {},
         Kind::unauthorized,
         "invalid_token",
         "Device registration expired. Fully close and reopen the app, then try again."},
        {{401, " \n"},
         {},
         Kind::unauthorized,
         {},
         "Authorization failed. Fully close and reopen the app, then try again."},
        {{401, R"({"message":" Quota used up. "})"},
         {},
         Kind::unauthorized,
         "Quota used up.",
         "Quota used up."},
        {{500, "Internal failure", {{"Content-Type", "text/plain"}}},
         {},
         Kind::upstreamError,
         {},
         "Upstream error (500): Internal failure"},
        {{500, "\xff\xfe bad", {{"Content-Type", "application/octet-stream"}}},
         {},
         Kind::upstreamError,
         {},
         "Upstream error (500): "},
        // Redirects are not followed: the 3xx itself is the answer.
        {{302, "moved", {{"Location", "http://127.0.0.1:1/elsewhere"}}},
         {},
         Kind::upstreamError,
         {},
         "Upstream error (302): moved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.status);
        const Outcome outcome = formatWithReply(c.reply);
        EXPECT_EQ(outcome.body, c.body);
        ASSERT_EQ(outcome.error.has_value(), c.kind.has_value());
        // A success has no error to look into, and reading one from the empty optional would be
        // undefined.
        if (!outcome.error) continue;
        EXPECT_EQ(outcome.error->kind(), *c.kind);
        EXPECT_EQ(outcome.error->what(), c.description);
        // Each kind carries its own detail: unauthorized has a message, upstreamError a status.
        if (c.kind == Kind::unauthorized) {
            EXPECT_EQ(outcome.error->message(), c.message);
        } else {
            EXPECT_EQ(outcome.error->status(), c.reply.status);
        }
    }
    EXPECT_EQ(server.requests().size(), std::size(cases));
    // Each refusal of the bearer token is told to the sign-in client, which checks its session.
    EXPECT_EQ(sessionTokens.refused(), std::vector<std::string>(4, "session-token"));
    const std::vector<PipelineLogEntry> metrics = entries("proxy.request.metrics");
    ASSERT_EQ(metrics.size(), std::size(cases));
    // Metrics are logged for error statuses too, in the order of the calls, so entry i belongs to
    // case i.
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        EXPECT_EQ(metrics[i].metadata.at("status"), PipelineLogValue::integer(cases[i].reply.status));
    }
}

// gzip of `size` zero bytes: about a thousandth of their size.
std::string gzipOfZeros(std::size_t size) {
    z_stream stream{};
    // In zlib, 15 is the largest window and adding 16 asks for a gzip header and trailer in place
    // of the zlib ones.
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // One block of 1 MiB is fed again and again, so the whole input is never held in memory: 128
    // MiB takes 128 rounds.
    const std::string zeros(1 << 20, '\0');
    std::string out(1 << 16, '\0');
    std::string gzip;
    // left counts bytes not yet handed to deflate, avail_in those handed over but not consumed.
    // The loop goes on while either remains, as a full output buffer can stop deflate partway
    // through a block.
    for (std::size_t left = size; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            const std::size_t n = std::min(left, zeros.size());
            // zlib declares next_in without const by default, though deflate does not write to its
            // input.
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            stream.avail_in = static_cast<uInt>(n);
            left -= n;
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        // avail_out is what deflate left unused, so the difference is what it wrote in this round.
        gzip.append(out.data(), out.size() - stream.avail_out);
    }
    while (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
    }
    deflateEnd(&stream);
    return gzip;
}

// A reply of the format route whose header carries `count` padding fields of `length` bytes.
std::string headedReply(int count, std::size_t length) {
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    for (int i = 0; i < count; ++i) reply += "X-Padding-" + std::to_string(i) + ": " + std::string(length, 'h') + "\r\n";
    // The length 13 is that of {"text":"ok"}, so the reply is well formed and its header size is
    // what sets it apart.
    return reply + "Content-Length: 13\r\n\r\n{\"text\":\"ok\"}";
}

TEST_F(ProxyClientTest, RepliesThatAreNotHttpOrPastAnyHonestSizeAreInvalid) {
    // Valid JSON of a little over 40 MiB, so its size is the reason to refuse it, not its content.
    const std::string manyMegabytes = R"({"text":")" + std::string(40 << 20, 'a') + R"("})";
    const struct {
        const char* name;
        ScriptedReply reply;
    } cases[] = {
        {"garbage bytes", {.raw = std::string("\x16\x03\x01 not a reply\r\n\r\n")}},
        {"a status line of no known protocol", {.raw = std::string("SMTP 220 ready\r\n\r\n")}},
        {"a 40 MB reply", {200, manyMegabytes}},
        {"a reply that never ends", {.body = std::string(64 * 1024, ' '), .endless = true}},
        {"a small gzip reply that inflates to 128 MiB",
         {200, gzipOfZeros(std::size_t{128} << 20), {{"Content-Encoding", "gzip"}}}},
        {"one header line of 150 KB", {.raw = headedReply(1, 150 * 1024)}},
        {"header lines of 200 KB in all", {.raw = headedReply(200, 1024)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = formatWithReply(c.reply);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), ProxyError::Kind::invalidResponse);
        EXPECT_STREQ(outcome.error->what(), "Invalid proxy response");
    }
    // These transfers reached a server, so they must not be logged as network errors the way a
    // refused connection is.
    EXPECT_TRUE(entries("proxy.request.networkError").empty());
}

TEST_F(ProxyClientTest, MetricsAreLoggedForEachRequestAndShowTheReusedConnection) {
    proxy.format("one", "text", true);
    // Signs out between the two calls, so the second goes out as a guest while the connection
    // stays open for reuse.
    storage.clearAuthState(true);
    proxy.format("two", "text", true);

    const std::vector<PipelineLogEntry> logged = entries("proxy.request.metrics");
    ASSERT_EQ(logged.size(), 2u);
    for (const PipelineLogEntry& entry : logged) {
        EXPECT_EQ(entry.level, PipelineLogLevel::info);
        EXPECT_EQ(entry.category, "network");
        EXPECT_EQ(entry.function, "execute(_:)");
        EXPECT_FALSE(entry.message);
        EXPECT_FALSE(entry.sessionId);
        EXPECT_EQ(entry.metadata.at("path"), PipelineLogValue::string("/v1/format"));
        EXPECT_EQ(entry.metadata.at("status"), PipelineLogValue::integer(200));
        EXPECT_EQ(entry.metadata.at("elapsedMs"),
                  PipelineLogValue::integer(0));  // the fake clock stands still
        EXPECT_EQ(entry.metadata.at("protocol"), PipelineLogValue::string("http/1.1"));
        EXPECT_TRUE(entry.metadata.contains("serverMs"));
        EXPECT_TRUE(entry.metadata.contains("totalMs"));
        // The server speaks plain HTTP, so there is no TLS handshake to time.
        EXPECT_FALSE(entry.metadata.contains("tlsMs"));
    }
    EXPECT_EQ(logged[0].metadata.at("authMode"), PipelineLogValue::string("authenticated"));
    EXPECT_EQ(logged[0].metadata.at("reusedConnection"), PipelineLogValue::boolean(false));
    EXPECT_TRUE(logged[0].metadata.contains("connectMs"));
    EXPECT_EQ(logged[1].metadata.at("authMode"), PipelineLogValue::string("guest"));
    EXPECT_EQ(logged[1].metadata.at("reusedConnection"), PipelineLogValue::boolean(true));
    // A reused connection needs neither a name lookup nor a connect, so those timings are left out
    // instead of being logged as zero.
    EXPECT_FALSE(logged[1].metadata.contains("dnsMs"));
    EXPECT_FALSE(logged[1].metadata.contains("connectMs"));
}

TEST_F(ProxyClientTest, ATransferFailureIsLoggedAndWrapped) {
    std::string closedBase;
    {
        // Lives just long enough to give a base URL. Once it is destroyed at the end of the block,
        // nothing listens on its port and a connection there is refused.
        standin::StandinServer closed(standin::Mode::scripted);
        closedBase = closed.baseUrl();
    }
    suite.set(ProxyConfig::kBaseUrlKey, closedBase);
    try {
        proxy.startDictationSession("text");
        FAIL() << "a refused connection succeeded";
    } catch (const ProxyError& error) {
        EXPECT_EQ(error.kind(), ProxyError::Kind::networkError);
        EXPECT_STREQ(error.what(), "Network error: Could not connect to the server.");
        ASSERT_TRUE(error.underlying());
        // The same failure appears twice in the log below: as this Foundation-style code, and as
        // libcurl's own 7, CURLE_COULDNT_CONNECT, in the underlying fields.
        EXPECT_EQ(error.underlying()->code(), -1004);
    }
    const std::vector<PipelineLogEntry> logged = entries("proxy.request.networkError");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, PipelineLogLevel::error);
    EXPECT_EQ(logged[0].message, "Could not connect to the server.");
    EXPECT_EQ(logged[0].function, "execute(_:)");
    const PipelineLogMetadata& metadata = logged[0].metadata;
    EXPECT_EQ(metadata.at("path"), PipelineLogValue::string("/v1/dictation/start"));
    EXPECT_EQ(metadata.at("authMode"), PipelineLogValue::string("authenticated"));
    EXPECT_EQ(metadata.at("errorDomain"), PipelineLogValue::string("NSURLErrorDomain"));
    EXPECT_EQ(metadata.at("errorCode"), PipelineLogValue::integer(-1004));
    EXPECT_EQ(metadata.at("underlyingDomain"), PipelineLogValue::string("CURLE"));
    EXPECT_EQ(metadata.at("underlyingCode"), PipelineLogValue::integer(7));
    EXPECT_EQ(metadata.at("reusedConnection"), PipelineLogValue::boolean(false));
    // A call logs either metrics or a network error, and without a reply there are no metrics.
    EXPECT_TRUE(entries("proxy.request.metrics").empty());
}

TEST_F(ProxyClientTest, AnUnencodableBodyFailsBeforeAnythingIsSent) {
    // The byte E9 starts a three-byte UTF-8 sequence that never continues, so the text cannot go
    // into JSON. The error is an EncodingError, not a ProxyError, because no request was made.
    EXPECT_THROW(proxy.format("caf\xE9", "text", true), EncodingError);
    // The bad text sits in a word replacement this time, a lone lead byte C3 at its end, to show
    // that nested fields are checked as well.
    const WordReplacement badWord(Uuid::random(), "ok", "bad \xC3");
    const std::vector<float> samples(16, 0.0f);
    EXPECT_THROW(proxy.finalizeDictationSession("s", *encodeWAV(samples, 16000.0), "audio/wav", std::nullopt,
                                                "text", std::vector{badWord}),
                 EncodingError);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ProxyClientTest, ConcurrentCallsShareTheClient) {
    constexpr int kThreads = 6;
    constexpr int kCalls = 5;
    // Queues 6 * 5 = 30 replies, one for each call, before any thread starts. The delays cycle
    // through 0, 20 and 40 ms, so that calls overlap and finish out of step.
    for (int i = 0; i < kThreads * kCalls; ++i) {
        server.enqueue("POST /v1/format",
                       {200, R"({"text":"ok"})", {}, std::chrono::milliseconds(i % 3 * 20)});
    }
    std::atomic<int> succeeded{0};
    {
        // The inner block ends with the jthreads' destructors, which join. Without it, succeeded
        // could be read while calls are still running.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kCalls; ++i) {
                    if (proxy.format("text", "notes", false) == R"({"text":"ok"})") ++succeeded;
                }
            });
        }
    }
    EXPECT_EQ(succeeded.load(), kThreads * kCalls);
}

}  // namespace
}  // namespace parlendo
