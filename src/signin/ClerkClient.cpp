#include "signin/ClerkClient.h"

#include "services/Url.h"
#include "signin/ClerkError.h"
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
    std::optional<std::string> restored = ClientTokenStore(secrets_, options.keychainService).load();
    std::lock_guard lock(mutex_);
    if (options_) return;
    options_ = options;
    baseUrl_ = frontendApiBaseUrl(publishableKey);
    clientToken_ = std::move(restored);
}

bool ClerkClient::isConfigured() const {
    std::lock_guard lock(mutex_);
    return options_.has_value();
}

std::optional<ClerkOptions> ClerkClient::options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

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
    if (!options_) throw ClerkClientError(ClerkClientError::Kind::notConfigured);
    if (!baseUrl_) throw ClerkClientError(ClerkClientError::Kind::invalidKey);
    return *baseUrl_;
}

json::Json ClerkClient::call(std::string_view method, const std::string& path, const Form& form,
                             std::stop_token stop, const std::string& query) {
    HttpRequest request;
    request.method = std::string(method);
    request.url = baseUrl() + path + "?_is_native=1" + (query.empty() ? "" : "&" + query);
    request.headers.set("Accept", "application/json");
    std::string service;
    {
        std::lock_guard lock(mutex_);
        if (clientToken_) request.headers.set("Authorization", *clientToken_);
        service = options_->keychainService;
    }
    if (method != "GET") {
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        request.body = fapi::formEncode(form);
    }
    const HttpResponse response = transport_.send(request, stop);
    if (const auto token = response.headers.value("Authorization"); token && !token->empty()) {
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            changed = clientToken_ != *token;
            if (changed) clientToken_ = std::string(*token);
        }
        if (changed) ClientTokenStore(secrets_, service).save(*token);
    }
    if (response.status < 200 || response.status > 299) fapi::throwErrorReply(response.status, response.body);
    json::Json body;
    try {
        body = json::parse(response.body);
    } catch (const DecodingError&) {
        throw ClerkClientError(ClerkClientError::Kind::invalidResponse);
    }
    if (!body.is_object()) throw ClerkClientError(ClerkClientError::Kind::invalidResponse);
    if (const auto client = body.find("client"); client != body.end() && client->is_object())
        applyClient(*client);
    if (const auto inner = body.find("response"); inner != body.end()) return *inner;
    return body;
}

void ClerkClient::applyClient(const json::Json& client) {
    fapi::ClientSnapshot snapshot = fapi::parseClient(client);
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        const auto userOf = [](const std::optional<fapi::ClientSnapshot>& c) -> std::optional<AuthUser> {
            const fapi::ClientSession* session = c ? c->activeSession() : nullptr;
            return session ? session->user : std::nullopt;
        };
        const std::optional<AuthUser> before = userOf(client_);
        client_ = std::move(snapshot);
        changed = before != userOf(client_);
    }
    if (changed) changes_.raise();
}

void ClerkClient::forgetSessions() {
    bool changed = false;
    std::string service;
    {
        std::lock_guard lock(mutex_);
        changed = client_ && client_->activeSession() != nullptr;
        if (client_) client_->sessions.clear();
        tokens_.clear();
        clientToken_.reset();
        service = options_ ? options_->keychainService : std::string();
    }
    ClientTokenStore(secrets_, service).clear();
    if (changed) changes_.raise();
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
    const json::Json client = call("GET", "/v1/client", {}, stop);
    if (client.is_object()) {
        applyClient(client);
    } else {
        // No client yet for this token: nobody is signed in on this device.
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            changed = client_ && client_->activeSession() != nullptr;
            client_.reset();
        }
        if (changed) changes_.raise();
    }
    std::lock_guard lock(mutex_);
    clientLoaded_ = true;
}

void ClerkClient::signOut(std::stop_token stop) {
    call("DELETE", "/v1/client/sessions", {}, stop);
    // The old client token would still name this device's client; a fresh start is cleaner and
    // leaves nothing behind that could bring a session back.
    forgetSessions();
}

std::optional<std::string> ClerkClient::sessionToken(const SessionTokenOptions& options) {
    std::pair<std::string, std::string> key;
    {
        std::lock_guard lock(mutex_);
        const fapi::ClientSession* session = client_ ? client_->activeSession() : nullptr;
        if (!options_ || session == nullptr) return std::nullopt;
        key = {session->id, options.tokenTemplate.value_or("")};
        const auto cached = tokens_.find(key);
        if (!options.skipCache && cached != tokens_.end() &&
            cached->second.expiresAt - clock_.now().unixSeconds() > options.expirationBufferSeconds) {
            return cached->second.jwt;
        }
    }
    std::string path = "/v1/client/sessions/" + url::encodePathSegment(key.first) + "/tokens";
    if (options.tokenTemplate) path += "/" + url::encodePathSegment(*options.tokenTemplate);
    const json::Json reply = call("POST", path, {}, {});
    const auto jwt = reply.find("jwt");
    if (jwt == reply.end() || !jwt->is_string())
        throw ClerkClientError(ClerkClientError::Kind::invalidResponse);
    std::string token = jwt->get<std::string>();
    std::lock_guard lock(mutex_);
    const fapi::ClientSession* session = client_ ? client_->activeSession() : nullptr;
    // Signed out (or switched) while the token was on its way: it belongs to nobody now.
    if (session == nullptr || session->id != key.first) return std::nullopt;
    tokens_[key] = {token, fapi::jwtExpiry(token).value_or(0)};
    return token;
}

}  // namespace parlendo
