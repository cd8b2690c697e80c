/*
 * Sends requests to the sign-in service and keeps what it learns: the client with its sessions,
 * the environment, the client token and a cache of session tokens. Requests pass through call(),
 * which sends, stores a client token from the reply, throws on a refusal and applies any client
 * state in the body. One mutex guards the shared state and is released before network or secret
 * store work, so state read earlier may have changed by the time a reply arrives. configure() has
 * to come first, as requests throw without it. Observers are signalled when the user or the
 * environment changes.
 */
#include "signin/ClerkClient.h"

#include "services/Url.h"
#include "signin/PublishableKey.h"

namespace parlendo {

namespace fapi = frontend_api;

ClerkClient::ClerkClient(HttpTransport& transport, SecretStore& secrets, UrlOpener& urlOpener,
                         MainExecutor& main, const Clock& clock)
    : transport_(transport),
      secrets_(secrets),
      urlOpener_(urlOpener),
      main_(main),
      clock_(clock),
      changes_(main) {}

void ClerkClient::configure(const std::string& publishableKey, const ClerkOptions& options) {
    std::lock_guard lock(mutex_);
    // The first configuration wins; later calls change nothing, not even the base URL.
    if (options_) return;
    options_ = options;
    baseUrl_ = frontendApiBaseUrl(publishableKey);
}

bool ClerkClient::isConfigured() const {
    std::lock_guard lock(mutex_);
    return options_.has_value();
}

std::optional<ClerkOptions> ClerkClient::options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

// Both refreshEnvironment() and refreshClient() must have succeeded once. A refreshClient() that
// finds no client counts too, so loaded does not mean signed in.
bool ClerkClient::isLoaded() const {
    std::lock_guard lock(mutex_);
    return environmentLoaded_ && clientLoaded_;
}

std::optional<AuthUser> ClerkClient::currentUser() const {
    std::lock_guard lock(mutex_);
    if (!client_) return std::nullopt;
    const fapi::ClientSession* session = client_->activeSession();
    return session ? session->user : std::nullopt;
}

std::optional<AuthEnvironment> ClerkClient::environment() const {
    std::lock_guard lock(mutex_);
    return environment_;
}

ChangeSignal::Subscription ClerkClient::observe(ChangeSignal::Handler handler) {
    return changes_.subscribe(std::move(handler));
}

std::string ClerkClient::baseUrl() const {
    std::lock_guard lock(mutex_);
    // Two separate failures: configure() was never called, or it was given a key from which no
    // address could be derived.
    if (!options_) throw ClerkClientError(ClerkClientError::Kind::notConfigured);
    if (!baseUrl_) throw ClerkClientError(ClerkClientError::Kind::invalidKey);
    return *baseUrl_;
}

json::Json ClerkClient::call(std::string_view method, const std::string& path, const Form& form,
                             std::stop_token stop, const std::string& query) {
    const HttpResponse response = send(method, path, form, stop, query);
    // Taken before the body is examined, so a new client token is kept even when the reply turns
    // out to be a refusal.
    takeClientToken(response);
    return apply(bodyOf(response));
}

HttpResponse ClerkClient::send(std::string_view method, const std::string& path, const Form& form,
                               std::stop_token stop, const std::string& query) {
    HttpRequest request;
    request.method = std::string(method);
    // The path must not carry a query of its own, because the "?" is added here: "/v1/client"
    // becomes "/v1/client?_is_native=1", and further parameters follow after "&". baseUrl() also
    // throws when nothing is configured, which has to happen before restoreClientToken() reads
    // options_.
    request.url = baseUrl() + path + "?_is_native=1" + (query.empty() ? "" : "&" + query);
    restoreClientToken();
    request.headers.set("Accept", "application/json");
    {
        std::lock_guard lock(mutex_);
        if (clientToken_) request.headers.set("Authorization", *clientToken_);
    }
    if (method != "GET") {
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        request.body = fapi::formEncode(form);
    }
    return transport_.send(request, stop);
}

void ClerkClient::restoreClientToken() {
    // Concurrent first requests wait here until the stored token is in place, so none goes out
    // without it. If loading throws, the flag stays unset and the next request tries again.
    std::call_once(clientTokenRestored_, [this] {
        std::string service;
        {
            std::lock_guard lock(mutex_);
            service = options_->keychainService;
        }
        std::optional<std::string> restored = ClientTokenStore(secrets_, service).load();
        std::lock_guard lock(mutex_);
        clientToken_ = std::move(restored);
    });
}

void ClerkClient::takeClientToken(const HttpResponse& response) {
    const auto token = response.headers.value("Authorization");
    if (!token || token->empty()) return;
    std::string service;
    {
        std::lock_guard lock(mutex_);
        // An unchanged token ends here, which spares the secret store a write on each reply that
        // repeats it.
        if (clientToken_ == *token) return;
        clientToken_ = std::string(*token);
        service = options_->keychainService;
    }
    ClientTokenStore(secrets_, service).save(*token);
}

json::Json ClerkClient::bodyOf(const HttpResponse& response) {
    if (response.status < 200 || response.status > 299) fapi::throwErrorReply(response.status, response.body);
    json::Json body;
    try {
        body = json::parse(response.body);
    } catch (const DecodingError&) {
        throw ClerkClientError(ClerkClientError::Kind::invalidResponse);
    }
    if (!body.is_object()) throw ClerkClientError(ClerkClientError::Kind::invalidResponse);
    return body;
}

json::Json ClerkClient::apply(const json::Json& body) {
    if (const auto client = body.find("client"); client != body.end() && client->is_object())
        applyClient(*client);
    // The inner value may be JSON null and is returned as it is; refreshClient() relies on that to
    // recognise that there is no client.
    if (const auto inner = body.find("response"); inner != body.end()) return *inner;
    return body;
}

void ClerkClient::applyClient(const json::Json& client) {
    // Parsed before the lock and before any change, so a malformed client throws and leaves the
    // previous one in place.
    fapi::ClientSnapshot snapshot = fapi::parseClient(client);
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // currentUser() cannot be used here: it locks mutex_, which this thread already holds and
        // which is not recursive.
        const auto userOf = [](const std::optional<fapi::ClientSnapshot>& c) -> std::optional<AuthUser> {
            const fapi::ClientSession* session = c ? c->activeSession() : nullptr;
            return session ? session->user : std::nullopt;
        };
        const std::optional<AuthUser> before = userOf(client_);
        client_ = std::move(snapshot);
        // Compares users, not sessions: a new session of an identical user raises no signal, while
        // a change in the user's own data does.
        changed = before != userOf(client_);
    }
    if (changed) changes_.raise();
}

void ClerkClient::forgetClient() {
    bool changed = false;
    std::string service;
    {
        std::lock_guard lock(mutex_);
        // Worked out before the reset. Dropping a client without an active session changes nothing
        // observers can see, so it raises no signal.
        changed = client_ && client_->activeSession() != nullptr;
        client_.reset();
        // Cached session tokens go together with the client; they belong to its sessions and would
        // otherwise outlast the sign-out.
        tokens_.clear();
        clientToken_.reset();
        service = options_ ? options_->keychainService : std::string();
    }
    ClientTokenStore(secrets_, service).clear();
    if (changed) changes_.raise();
}

bool ClerkClient::isGone(const ClerkAPIError& refusal) {
    // 401: the client token names no client any more; 404: the session (or client) was not found;
    // 410: it ended.
    return refusal.code() == 401 || refusal.code() == 404 || refusal.code() == 410;
}

AuthEnvironment ClerkClient::refreshEnvironment(std::stop_token stop) {
    AuthEnvironment environment = fapi::parseEnvironment(call("GET", "/v1/environment", {}, stop));
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = environment_ != environment;
        environment_ = environment;
        environmentLoaded_ = true;
    }
    if (changed) changes_.raise();
    return environment;
}

void ClerkClient::refreshClient(std::stop_token stop) {
    json::Json client;
    try {
        client = call("GET", "/v1/client", {}, stop);
    } catch (const ClerkAPIError& refusal) {
        // A refusal that says the client is gone is an answer: the JSON stays null and leads to
        // forgetClient() below. Other failures pass through, leaving the known client and
        // clientLoaded_ untouched.
        if (!isGone(refusal)) throw;
    }
    // No client (any more) for this token: nobody is signed in on this device, and the token is of
    // no further use.
    if (client.is_object()) {
        applyClient(client);
    } else {
        forgetClient();
    }
    std::lock_guard lock(mutex_);
    clientLoaded_ = true;
}

void ClerkClient::signOut(std::stop_token stop) {
    // If this throws, forgetClient() is not reached and the client token is kept, so signing out
    // can be tried again.
    call("DELETE", "/v1/client/sessions", {}, stop);
    // The old client token would still name this device's client; a fresh start is cleaner and
    // leaves nothing behind that could bring a session back.
    forgetClient();
}

// Works in three stages: look in the cache under the lock, ask the service without it, then lock
// again and check that the session is still the active one before storing the token.
std::optional<std::string> ClerkClient::sessionToken(const SessionTokenOptions& options) {
    std::pair<std::string, std::string> key;
    {
        std::lock_guard lock(mutex_);
        const fapi::ClientSession* session = client_ ? client_->activeSession() : nullptr;
        if (!options_ || session == nullptr) return std::nullopt;
        key = {session->id, options.tokenTemplate.value_or("")};
        const auto cached = tokens_.find(key);
        // The time left must exceed the buffer. With an expiry of 1000 and a buffer of 10, the
        // cached token serves at 985 (15 left) but not at 990 (exactly 10 left).
        if (!options.skipCache && cached != tokens_.end() &&
            cached->second.expiresAt - clock_.now().unixSeconds() > options.expirationBufferSeconds) {
            return cached->second.jwt;
        }
    }
    std::string path = "/v1/client/sessions/" + url::encodePathSegment(key.first) + "/tokens";
    if (options.tokenTemplate) path += "/" + url::encodePathSegment(*options.tokenTemplate);
    json::Json reply;
    try {
        reply = call("POST", path, {}, {});
    } catch (const ClerkAPIError& refusal) {
        if (!isGone(refusal)) throw;
        // The service forgot the session: what it still knows of this device decides who is
        // signed in now.
        refreshClient({});
        // Somebody is still signed in after the reload, so the refusal is not explained by a
        // sign-out and the original error goes to the caller.
        if (currentUser()) throw;
        return std::nullopt;
    }
    const auto jwt = reply.find("jwt");
    if (jwt == reply.end() || !jwt->is_string())
        throw ClerkClientError(ClerkClientError::Kind::invalidResponse);
    std::string token = jwt->get<std::string>();
    std::lock_guard lock(mutex_);
    const fapi::ClientSession* session = client_ ? client_->activeSession() : nullptr;
    // Signed out (or switched) while the token was on its way: it belongs to nobody now.
    if (session == nullptr || session->id != key.first) return std::nullopt;
    // A token without a readable expiry is stored with 0, which the check above treats as long
    // expired; the entry still lets sessionTokenRefused() recognise the token.
    tokens_[key] = {token, fapi::jwtExpiry(token).value_or(0)};
    return token;
}

void ClerkClient::sessionTokenRefused(const std::string& token) noexcept {
    bool cached = false;
    {
        std::lock_guard lock(mutex_);
        // Removing the token first also limits the check to once per token: a second report of the
        // same one finds nothing in the cache and returns.
        cached = std::erase_if(tokens_, [&](const auto& entry) { return entry.second.jwt == token; }) > 0;
    }
    if (!cached) return;
    try {
        // Called for its effect, not its result. Skipping the cache forces a request, and if the
        // service answers that the session is gone, sessionToken() reloads the client, which
        // updates the user and signals observers.
        sessionToken(SessionTokenOptions{.tokenTemplate = std::nullopt, .expirationBufferSeconds = 10.0,
                                         .skipCache = true});
    } catch (...) {
        // The check could not be made (the service is out of reach): the next request asks again.
    }
}

}  // namespace parlendo
