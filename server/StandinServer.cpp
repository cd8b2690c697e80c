/*
 * Takes recorded HTTP requests through a fixed order of checks to the part that answers them: test
 * controls, sign-in, accounts, a queued reply, scripted defaults, realtime start or local
 * dictation. The responder from the HTTP server is wrapped on the way, so that logging, gates and
 * the record of replies act when the answer is given, which may be after handle() has returned.
 * The constructor builds the parts in order of need and starts serving last; stop() begins with
 * the HTTP server. Recorded requests and queued replies are shared by server threads and callers
 * under one mutex.
 */
#include "server/StandinServer.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "server/Endpoint.h"
#include "server/HttpServer.h"
#include "server/JsonReply.h"
#include "server/LoadingRecognizer.h"
#include "server/LocalDictation.h"
#include "server/PocketSphinxRecognizer.h"
#include "server/ReplyGate.h"
#include "server/RequestValidator.h"
#include "server/ScriptedDefaults.h"
#include "server/StateFile.h"
#include "server/TestControl.h"
#include "server/account/AccountService.h"
#include "server/realtime/RealtimeStreams.h"
#include "server/signin/SigninService.h"

namespace parlendo::standin {

namespace {

// Limits the debug log only; the recorded request keeps its whole body.
constexpr std::size_t kLoggedBodyBytes = 300;

// A body of exactly 300 bytes is shown whole; one of 1000 bytes is shown as its first 300 followed
// by "... (1000 bytes)".
std::string bodyPreview(const std::string& body) {
    if (body.size() <= kLoggedBodyBytes) return body;
    return fmt::format("{}... ({} bytes)", body.substr(0, kLoggedBodyBytes), body.size());
}

// The clock's starting point is arbitrary, so the number means something only next to another
// reading of the same clock.
double monotonicSeconds(std::chrono::steady_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// Lets the constructor that takes a port delegate to the one that takes Options, with the other
// options at their defaults.
Options optionsWithPort(std::uint16_t port) {
    Options options;
    options.port = port;
    return options;
}

}  // namespace

// Members are destroyed in reverse order of declaration: http goes first and control after the
// local workers that still use it. Keep that order when adding a member.
struct StandinServer::Impl {
    using Responder = HttpServer::Responder;

    Impl(Mode m, Options o) : mode(m), options(std::move(o)) {}

    // The levels rise from error to debug, so a line passes when its level is at or below the
    // configured one. The callback runs on the calling thread.
    void log(LogLevel level, std::string_view line) const {
        if (options.log && level <= options.logLevel) options.log(line);
    }

    void handle(RecordedRequest request, Responder respond);
    void record(const RecordedRequest& request);
    std::optional<ScriptedReply> popQueued(std::string_view method, std::string_view path);

    Mode mode;
    Options options;
    std::unique_ptr<TestControl> control;  // before local: its workers answer through it
    std::unique_ptr<LocalDictation> local;
    std::unique_ptr<ScriptedDefaults> defaults;
    std::unique_ptr<signin::SigninService> signin;
    std::unique_ptr<AccountService> account;
    ReplyGates gates;
    std::unique_ptr<RealtimeStreams> realtime;  // before http: its streams run on http's thread
    std::unique_ptr<HttpServer> http;

    mutable std::mutex mutex;  // guards the two fields below
    std::vector<RecordedRequest> requests;
    // A route whose replies are used up keeps its entry, so later replies for it go back to the
    // same place in the order.
    std::vector<std::pair<std::string, std::deque<ScriptedReply>>> queues;  // in order of first use
};

// Logs before it takes the mutex, so a log callback may itself call requests() without a deadlock.
void StandinServer::Impl::record(const RecordedRequest& request) {
    // Tested here as well as in log(), to spare the work of building the header text when it would
    // be thrown away.
    if (options.logLevel >= LogLevel::debug) {
        std::string headers;
        for (const auto& [name, value] : request.headers) headers += fmt::format("\n  {}: {}", name, value);
        log(LogLevel::debug, fmt::format("{} {}{}\n  body: {}", request.method, request.target, headers,
                                         bodyPreview(request.body)));
    }
    std::lock_guard lock(mutex);
    requests.push_back(request);
}

std::optional<ScriptedReply> StandinServer::Impl::popQueued(std::string_view method, std::string_view path) {
    std::lock_guard lock(mutex);
    // The first pass looks at routes without "*", the second at those with it, so the order of
    // queueing cannot put a wildcard ahead of an exact route.
    for (const bool wildcard : {false, true}) {
        for (auto& [route, replies] : queues) {
            if (replies.empty() || routeHasWildcard(route) != wildcard || !routeMatches(route, method, path))
                continue;
            ScriptedReply reply = std::move(replies.front());
            replies.pop_front();
            return reply;
        }
    }
    return std::nullopt;
}

// The order of the steps decides which requests can be held, cut off, recorded as replies or
// answered from the queue, so moving one changes behaviour beyond its own line.
void StandinServer::Impl::handle(RecordedRequest request, Responder respond) {
    // Comes before any decision, so requests() also lists rejected requests and calls to the test
    // controls.
    record(request);
    const auto whole = request.received;
    const std::string path(targetPath(request.target));
    // The method and target are copied into the closure because the answer may come after the
    // request is gone. It also holds this, so the Impl must outlive any pending answer.
    Responder answer = [this, respond, whole,
                        line = fmt::format("{} {}", request.method, request.target)](ScriptedReply reply) {
        // For a reply held at a gate the time includes the wait, since the gate calls this
        // responder on release. The reply's own delay is not included, as it is still ahead.
        const auto answered = std::chrono::steady_clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(answered - whole);
        // When several of these are set, the log names the first in this order: dropped, stalled,
        // raw.
        const std::string outcome = reply.dropConnection ? "dropped"
                                    : reply.stall        ? "stalled"
                                    : reply.raw          ? "raw"
                                                         : std::to_string(reply.status);
        // The two moments on the monotonic clock, which a client on this machine reads too: a
        // reader of the console learns when the request was whole and when it was answered, not
        // when its own process got round to reading the line.
        log(LogLevel::info,
            fmt::format("{} -> {} ({} ms; whole at {:.6f} s, answered at {:.6f} s)", line, outcome,
                        elapsed.count(), monotonicSeconds(whole), monotonicSeconds(answered)));
        // Moves the reply away, so what the log needs from it is read above.
        respond(std::move(reply));
    };

    // A test polls the controls; its polling would bury the requests worth reading in the log.
    if (control && TestControl::handles(path)) return respond(control->handle(request, path));
    // Sits below the test controls, which therefore cannot be held, and above all other routes.
    // The rest of handle() runs at once; only the finished answer waits.
    answer = gates.responderFor(request.method, path, std::move(answer));
    if (signin::SigninService::handles(path)) {
        auto queued = popQueued(request.method, path);
        // The service is not called when a queued reply exists, so such a reply leaves the sign-in
        // state as it was.
        answer(queued ? std::move(*queued) : signin->handle(request));
        return;
    }
    // Found early because the outage test below needs to know whether the path is a dictation
    // route.
    const auto match = matchEndpoint(path);
    // Comes before anything is taken from the queues, so replies queued for these routes are still
    // there after the server is "up" again.
    if (control && control->isDown() && (match || AccountService::addresses(path))) {
        return answer(ScriptedReply{.dropConnection = true});
    }
    if (AccountService::addresses(path)) {
        // The queue is passed as a function, which leaves it to the account service when to take a
        // reply. The function refers to locals of this call and must not be kept beyond it.
        return answer(account->handle(request, [&] { return popQueued(request.method, path); }));
    }
    if (!match) {
        auto queued = popQueued(request.method, path);
        answer(queued ? std::move(*queued) : errorReply(404, fmt::format("no endpoint at {}", path)));
        return;
    }
    // Sign-in, account and unknown paths have returned by now, so just dictation replies are
    // recorded. This wrapper lies outside the gate: a held reply is recorded when it is made, not
    // when it is released.
    if (control) {
        answer = [answer, control = control.get(), method = request.method,
                  target = request.target](ScriptedReply reply) {
            control->recordReply(method, target, reply);
            answer(std::move(reply));
        };
    }
    // Declared outside the try so that it outlives the check. A rejected request returns before
    // popQueued(), which leaves the queued reply for the next valid one.
    CheckedRequest checked;
    try {
        checked = checkRequest(*match, request);
    } catch (const RequestRejected& rejected) {
        log(LogLevel::info,
            fmt::format("rejected {} {}: {}", request.method, request.target, rejected.what()));
        ScriptedReply reply = errorReply(rejected.status(), rejected.what());
        // HTTP requires a 405 answer to name the allowed methods.
        if (rejected.status() == 405) reply.headers.emplace_back("Allow", "POST");
        answer(std::move(reply));
        return;
    }
    // Stands before the token check, so in local mode a queued reply is given whatever the
    // "Authorization" header holds.
    if (auto queued = popQueued(request.method, path)) return answer(std::move(*queued));
    if (mode == Mode::local) {
        // Header names are stored in lower case, so the lookup must be too.
        const auto authorization = request.headers.find("authorization");
        if (authorization == request.headers.end() || !signin->authorize(authorization->second)) {
            return answer(errorReply(401, "A valid session token is required"));
        }
    }
    // Both modes share this call; in local mode the token has been checked by then.
    if (match->endpoint == Endpoint::realtimeStart) return answer(realtime->start(checked));
    if (mode == Mode::scripted) return answer(defaults->reply(match->endpoint, checked));
    // Hands over the request and the responder, so neither may be used after this line.
    local->handle(match->endpoint, std::move(checked), std::move(answer));
}

StandinServer::StandinServer(Mode mode, std::uint16_t port) : StandinServer(mode, optionsWithPort(port)) {}

// Each part needs earlier ones: the sign-in and realtime parts are given the bound port, so the
// HTTP server is made before them, yet it is started only when all parts exist.
StandinServer::StandinServer(Mode mode, Options options)
    : impl_(std::make_unique<Impl>(mode, std::move(options))) {
    Impl& impl = *impl_;
    // Stays null in scripted mode and is passed to the realtime streams like that.
    std::shared_ptr<SpeechRecognizer> recognizer;
    if (mode == Mode::local) {
        recognizer = impl.options.recognizer;
        // A recognizer from the options wins. The built-in one is handed over as a factory, not as
        // a finished object.
        if (!recognizer)
            recognizer = std::make_shared<LoadingRecognizer>(
                [] { return std::make_shared<PocketSphinxRecognizer>(); });
        // Copied here, not moved, because the realtime streams get the same recognizer below.
        impl.local = std::make_unique<LocalDictation>(recognizer, impl.options.keepAudioFolder);
    }
    // In local mode an account request needs a session token that this server's sign-in service
    // issued, as the dictation routes do; the service is made below, before the first request.
    auto accountUser = impl.options.accountUser;
    // A function given by the caller is kept in both modes. In scripted mode without one it stays
    // empty, and the account service is built with an empty function.
    if (!accountUser && mode == Mode::local) {
        // The reference stays valid because the Impl is on the heap behind impl_. Its signin is
        // still null here, so this must not be called before the constructor is done.
        accountUser = [&impl](std::string_view token) {
            // The service expects the whole header value, so the scheme is put back before the
            // bare token.
            return impl.signin->authorize(fmt::format("Bearer {}", token));
        };
    }
    if (impl.options.testControl) {
        // Goes through enqueue(), so replies from the controls meet the same route check and lock
        // as those from a caller.
        impl.control = std::make_unique<TestControl>(
            [this](std::string route, ScriptedReply reply) { enqueue(std::move(route), std::move(reply)); });
    }
    std::shared_ptr<StateFile> state;
    // One object serves both accounts and sign-in. With two, each would rewrite the file from its
    // own view and lose the other's changes.
    if (impl.options.accountStateFile) state = std::make_shared<StateFile>(*impl.options.accountStateFile);
    impl.account = std::make_unique<AccountService>(state, std::move(accountUser));
    impl.http = std::make_unique<HttpServer>(
        impl.options.port,
        [&impl](RecordedRequest request, Impl::Responder respond) {
            try {
                // Copies the responder so that the handler below can still use it after a throw.
                impl.handle(std::move(request), respond);
            } catch (const std::exception& e) {
                impl.log(LogLevel::error, fmt::format("request failed: {}", e.what()));
                // Reached for exceptions thrown during the call itself; one thrown later by a
                // worker does not pass through here.
                respond(errorReply(500, e.what()));
            }
        },
        [&impl](LogLevel level, std::string_view line) { impl.log(level, line); });
    impl.defaults = std::make_unique<ScriptedDefaults>();
    // Uses the server's port rather than the option, which is 0 when any free port will do.
    impl.signin = std::make_unique<signin::SigninService>(
        mode, fmt::format("http://127.0.0.1:{}", impl.http->port()),
        [&impl](LogLevel level, std::string_view line) { impl.log(level, line); }, std::move(state));
    impl.realtime = std::make_unique<RealtimeStreams>(
        mode, impl.http->port(), std::move(recognizer),
        [&impl](LogLevel level, std::string_view line) { impl.log(level, line); });
    impl.http->setUpgradeHandler(
        [&impl](std::shared_ptr<StreamUpgrade> upgrade) { impl.realtime->accept(std::move(upgrade)); });
    // Last, because the handlers above use parts through pointers that are null until set.
    impl.http->start();
}

// Also runs after a caller has called stop(), so the shutdown of each part has to bear a second
// call.
StandinServer::~StandinServer() {
    stop();
}

std::uint16_t StandinServer::port() const {
    return impl_->http->port();
}

std::string StandinServer::baseUrl() const {
    return fmt::format("http://127.0.0.1:{}", port());
}

// Accepts "POST /v1/format", where the first space is at 4 and a "/" follows it; "POST v1/format"
// and " /v1/format" throw, before anything is changed.
void StandinServer::enqueue(std::string route, ScriptedReply reply) {
    const std::size_t space = route.find(' ');
    if (space == 0 || space == std::string::npos || route.size() <= space + 1 || route[space + 1] != '/') {
        throw std::invalid_argument("a route is \"METHOD /path\": " + route);
    }
    std::lock_guard lock(impl_->mutex);
    // Routes are compared as text here, so a wildcard route and a concrete path that it covers
    // have separate queues.
    for (auto& [existing, replies] : impl_->queues) {
        if (existing == route) {
            replies.push_back(std::move(reply));
            return;
        }
    }
    impl_->queues.emplace_back(std::move(route), std::deque<ScriptedReply>{})
        .second.push_back(std::move(reply));
}

// Returns a copy made under the lock, so the caller can read it while requests keep arriving.
std::vector<RecordedRequest> StandinServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

// The reference is valid for as long as the server object lives.
signin::SigninService& StandinServer::signin() {
    return *impl_->signin;
}

std::shared_ptr<ReplyGate> StandinServer::holdNextReply(std::string route) {
    return impl_->gates.holdNext(std::move(route));
}

void StandinServer::scriptRealtime(RealtimeScript script) {
    impl_->realtime->setScript(std::move(script));
}

std::vector<RealtimeStreamRecord> StandinServer::realtimeStreams() const {
    return impl_->realtime->records();
}

std::vector<RealtimeStreamRecord> StandinServer::awaitRealtimeStreams(std::size_t ended,
                                                                      std::chrono::milliseconds timeout) const {
    return impl_->realtime->awaitEnded(ended, timeout);
}

std::size_t StandinServer::awaitRealtimeFrames(std::size_t frames, std::chrono::milliseconds timeout) const {
    return impl_->realtime->awaitFrames(frames, timeout);
}

// The HTTP server stops first, so that no new request reaches a part that is shutting down.
// Replies still held at gates are dropped next, then the streams and the local workers end.
void StandinServer::stop() {
    impl_->http->stop();
    impl_->gates.dropHeld();
    impl_->realtime->shutdown();
    // Null in scripted mode.
    if (impl_->local) impl_->local->shutdown();
}

}  // namespace parlendo::standin
