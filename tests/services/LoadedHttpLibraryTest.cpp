/*
 * Drives LoadedHttpLibrary, which puts off opening an HttpLibrary and hands out transports that
 * need the opened library when a request is sent. The tests supply the opener: one loads the built
 * module, one is held back until released, one throws. Requests go through those transports to the
 * fixture's scripted server, and the tests compare replies and errors with what the server
 * recorded and what was written to the console. Order matters: a reply is queued before the
 * request that takes it, and the held opener is released after the calls that should find it
 * unopened have been launched.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/linux/ModuleEntry.h"
#include "server/StandinServer.h"
#include "services/LoadedHttpLibrary.h"
#include "services/StallWatch.h"
#include "services/curl/CurlTransport.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;
using standin::ScriptedReply;

// Bounds the waits on other threads and, except where lateness is the point, the time
// LoadedHttpLibrary gives its opener. Nothing sleeps for this long, so a passing run ends sooner.
constexpr auto kPromptly = 5s;

// libcurl, recording the limits of every transport made over it.
class RecordingLibrary final : public HttpLibrary {
  public:
    std::unique_ptr<ClosableHttpTransport> makeTransport(TransportLimits limits) override {
        std::lock_guard lock(mutex_);
        // Recorded before the transport is made, so the entry is there even if libcurl's
        // makeTransport throws.
        made_.push_back(limits);
        return curl_.makeTransport(limits);
    }
    // Returns a copy taken under the lock, so the caller can walk it while other threads still add
    // entries.
    std::vector<TransportLimits> made() {
        std::lock_guard lock(mutex_);
        return made_;
    }

  private:
    CurlLibrary curl_;
    std::mutex mutex_;
    std::vector<TransportLimits> made_;
};

// An opener that finishes only when released, handing over a RecordingLibrary.
class HeldOpener {
  public:
    LoadedHttpLibrary::Opener opener() {
        // The lambda holds a pointer to this HeldOpener, so the object must outlive whatever may
        // still run the opener. The tests declare it before the LoadedHttpLibrary for that reason.
        return [this]() -> std::unique_ptr<HttpLibrary> {
            released_.wait();
            auto library = std::make_unique<RecordingLibrary>();
            // Kept before ownership passes to the caller: library() is null until the opener has
            // run, and dangles once the new owner destroys the library.
            library_ = library.get();
            return library;
        };
    }
    // Can be called once; a second set_value throws std::future_error.
    void release() { release_.set_value(); }
    RecordingLibrary* library() const { return library_; }

  private:
    std::promise<void> release_;
    // Declared after release_, since its initializer takes the future from it.
    std::shared_future<void> released_ = release_.get_future().share();
    RecordingLibrary* library_ = nullptr;
};

// The error a request fails with, or none when it got a reply.
std::optional<TransportError> failureOf(HttpTransport& transport, const HttpRequest& request,
                                        std::stop_token stop = {}) {
    try {
        // The reply is dropped. An exception of another type passes through, and from std::async
        // it comes back at get().
        transport.send(request, stop);
    } catch (const TransportError& error) {
        return error;
    }
    return std::nullopt;
}

class LoadedHttpLibraryTest : public ::testing::Test {
  protected:
    HttpRequest get(std::string_view path) const {
        HttpRequest request;
        request.url = server.baseUrl() + std::string(path);
        return request;
    }

    std::ostringstream console;
    StallWatch stalls;  // outlives the server, which reports to it from its threads
    standin::StandinServer server{
        standin::Mode::scripted,
        {.logLevel = standin::LogLevel::info, .log = [this](std::string_view line) { stalls.note(line); }}};
};

TEST_F(LoadedHttpLibraryTest, TheModuleCarriesRequestsUntilTheTransportIsShutDown) {
    // By its path: under AddressSanitizer, whose dlopen is the caller, the test's run path is not
    // searched.
    const LoadedHttpLibrary::Opener openModule = [] {
        std::string problem;
        // The cast checks nothing, so this type must match the exported function. A null entry
        // leaves its explanation in problem, which becomes the opener's exception.
        const auto open = reinterpret_cast<HttpLibrary* (*)()>(
            moduleEntry(PARLENDO_BINARY_DIR "/libparlendo-http.so", "parlendo_open_http", problem));
        if (open == nullptr) throw std::runtime_error(problem);
        return std::unique_ptr<HttpLibrary>(open());
    };
    LoadedHttpLibrary http(openModule, kPromptly, console);
    const std::unique_ptr<ClosableHttpTransport> transport = http.makeTransport({});
    // Without start(), the first request opens the library.
    server.enqueue("GET /first", {201, "one"});
    EXPECT_EQ(transport->send(get("/first"), {}).body, "one");

    server.enqueue("GET /slow", {.stall = true});
    auto stalled = std::async(std::launch::async, [&] { return failureOf(*transport, get("/slow")); });
    // Waits until the server holds the request. Otherwise shutDown() could come first, and the
    // test would show a refusal instead of the interruption of a running transfer.
    ASSERT_TRUE(stalls.waitFor(1, kPromptly));
    transport->shutDown();
    ASSERT_EQ(stalled.wait_for(kPromptly), std::future_status::ready);
    const std::optional<TransportError> error = stalled.get();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancellation());
    const std::optional<TransportError> later = failureOf(*transport, get("/first"));
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->isCancellation());
    // The two are /first and /slow: the request made after the shutdown did not reach the server.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(console.str(), "");
}

TEST_F(LoadedHttpLibraryTest, RequestsWaitForTheOpeningAndEachTransportMakesItsOwnWithItsLimits) {
    HeldOpener opener;
    LoadedHttpLibrary http(opener.opener(), kPromptly, console);
    http.start();
    const auto shutDownEarly = http.makeTransport({});
    // Two different values, so that limits passed on in the wrong order would show.
    const TransportLimits limits{.idleTimeout = 7s, .requestTimeout = 9s};
    const auto waiting = http.makeTransport(limits);

    std::stop_source stopped;
    // Stopped before the request is sent and while the opener is still held: send has to notice
    // the token without waiting for the library.
    stopped.request_stop();
    const std::optional<TransportError> refused = failureOf(*waiting, get("/none"), stopped.get_token());
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isCancellation());

    server.enqueue("GET /answered", {200, "yes"});
    auto answered = std::async(std::launch::async, [&] { return waiting->send(get("/answered"), {}); });
    auto cancelled = std::async(std::launch::async, [&] { return failureOf(*shutDownEarly, get("/never")); });
    // Shutting down waits for a caller that waits for the library.
    auto shuttingDown = std::async(std::launch::async, [&] { shutDownEarly->shutDown(); });
    opener.release();
    ASSERT_EQ(answered.wait_for(kPromptly), std::future_status::ready);
    EXPECT_EQ(answered.get().body, "yes");
    ASSERT_EQ(cancelled.wait_for(kPromptly), std::future_status::ready);
    const std::optional<TransportError> error = cancelled.get();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancellation());
    ASSERT_EQ(shuttingDown.wait_for(kPromptly), std::future_status::ready);

    // The answered request proves that the opener has run, so library() is set. Two transports
    // were handed out but one was made, the one that sent a request.
    const std::vector<TransportLimits> made = opener.library()->made();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].idleTimeout, 7s);
    EXPECT_EQ(made[0].requestTimeout, 9s);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/answered");
}

TEST_F(LoadedHttpLibraryTest, ALibraryNotOpenInTimeOrNotAtAllFailsRequestsWithTheReason) {
    HeldOpener held;
    // With a limit of zero the held opener is late at once, which gives the "after 0 s" in the
    // message.
    LoadedHttpLibrary slow(held.opener(), 0ms, console);
    const std::optional<TransportError> late = failureOf(*slow.makeTransport({}), get("/late"));
    held.release();

    LoadedHttpLibrary missing(
        []() -> std::unique_ptr<HttpLibrary> { throw std::runtime_error("no such file"); }, kPromptly,
        console);
    const auto transport = missing.makeTransport({});
    const std::optional<TransportError> first = failureOf(*transport, get("/first"));
    const std::optional<TransportError> second = failureOf(*transport, get("/second"));

    ASSERT_TRUE(late);
    EXPECT_EQ(late->code(), -1);
    EXPECT_EQ(std::string(late->what()),
              "The HTTP library is still starting after 0 s; try again in a moment.");
    // The second request repeats the first one's error, while the console text below holds the
    // line a single time.
    for (const auto& error : {first, second}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "NSURLErrorDomain");
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(std::string(error->what()), "The HTTP library cannot be used: no such file");
    }
    EXPECT_EQ(console.str(),
              "[Network] The HTTP library cannot be opened (no such file): no request can be sent\n");
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace parlendo
