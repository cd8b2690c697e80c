/*
 * Takes a request apart, applies the scripted delays and failures, finds or creates the client it
 * belongs to and passes it on to the handler for its path. Users, clients, sessions, attempts and
 * tokens refer to one another by id and live in containers guarded by one mutex. The public
 * methods that touch them take that lock; the private ones expect it to be held and must not take
 * it again, as the mutex is not recursive. Tokens issued for a session are remembered here, and
 * authorize() later answers from that record.
 */
#include "server/signin/SigninService.h"

#include <random>

#include <fmt/format.h>

#include "server/Endpoint.h"
#include "server/JsonReply.h"
#include "support/Base64.h"
#include "support/Text.h"

namespace parlendo::standin::signin {

namespace {

// handle() cuts this off, so the paths compared in route() start at "/client" or "/environment",
// while scripted routes are matched against the full path.
constexpr std::string_view kPrefix = "/v1";

// Reads form bodies and query strings alike: "a=1&b=x+y" gives a as "1" and b as "x y". A name
// without "=" gets an empty value, a pair that cannot be decoded is left out, and of two equal
// names the later one wins.
std::map<std::string, std::string> parseForm(std::string_view text) {
    std::map<std::string, std::string> fields;
    while (!text.empty()) {
        const auto amp = text.find('&');
        std::string pair(text.substr(0, amp));
        // Plus signs become spaces before the percent decoding, so that an encoded plus, "%2B",
        // survives as a plus.
        for (char& c : pair) {
            if (c == '+') c = ' ';
        }
        const auto equals = pair.find('=');
        const auto name = percentDecode(std::string_view(pair).substr(0, equals));
        const auto value = equals == std::string::npos
                               ? std::optional<std::string>("")
                               : percentDecode(std::string_view(pair).substr(equals + 1));
        if (name && value) fields[*name] = *value;
        // Ends the loop after the last pair. Without it npos + 1 would wrap to 0 and the same text
        // would be read forever.
        if (amp == std::string_view::npos) break;
        text = text.substr(amp + 1);
    }
    return fields;
}

// Turns standard base64 into the URL form that JWTs use: "-" and "_" for "+" and "/", and no
// padding. "a" becomes "YQ==" and then "YQ".
std::string base64Url(std::string_view text) {
    std::string encoded = base64Encode(text);
    for (char& c : encoded) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    return encoded;
}

// The argument counts random bytes, not characters: 6 bytes give 8 characters, 24 give 32 and 32
// give 43. Each thread has its own generator, so no lock is needed for it.
std::string randomText(std::size_t bytes) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::string raw(bytes, '\0');
    for (char& c : raw) c = static_cast<char>(generator() & 0xff);
    return base64Url(raw);
}

// The settings served until setEnvironment() replaces them. The strategies offered here are the
// ones signInRoute() accepts, so the two should change together.
json::Json defaultEnvironment() {
    const auto provider = [](std::string_view strategy, std::string_view name) {
        return json::Json{{"enabled", true},         {"required", false},
                          {"authenticatable", true}, {"block_email_subaddresses", false},
                          {"strategy", strategy},    {"not_selectable", false},
                          {"deprecated", false},     {"name", name},
                          {"logo_url", nullptr}};
    };
    return {
        {"object", "environment"},
        {"id", "env_standin"},
        {"auth_config", {{"object", "auth_config"}, {"id", "aac_standin"}, {"single_session_mode", true}}},
        {"display_config", {{"object", "display_config"}, {"application_name", "Parlendo stand-in"}}},
        {"user_settings",
         {{"attributes",
           {{"email_address",
             {{"enabled", true},
              {"required", true},
              {"used_for_first_factor", true},
              {"first_factors", {"email_code"}},
              {"used_for_second_factor", false},
              {"verifications", {"email_code"}},
              {"verify_at_sign_up", true}}}}},
          {"social",
           {{"oauth_apple", provider("oauth_apple", "Apple")},
            {"oauth_google", provider("oauth_google", "Google")}}}}}};
}

}  // namespace

SigninService::SigninService(Mode mode, std::string baseUrl, Log log, std::shared_ptr<StateFile> state)
    : mode_(mode),
      baseUrl_(std::move(baseUrl)),
      log_(std::move(log)),
      state_(std::move(state)),
      environment_(defaultEnvironment()) {
    // Runs in the body, when all members are constructed, and reads state_ because the parameter
    // has been moved from. Without a state file the service starts empty.
    if (state_) restore(state_->section("signin"));
}

std::string SigninService::publishableKey() const {
    const std::string_view host = std::string_view(baseUrl_).substr(baseUrl_.find("://") + 3);
    std::string encoded = base64Encode(std::string(host) + "$");
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    return "pk_test_" + encoded;
}

// Expects the path with its query already removed. "/v1/client" is matched whole or with a slash
// after it, so "/v1/clients" is not taken.
bool SigninService::handles(std::string_view path) {
    return path == "/v1/environment" || path == "/v1/client" || path.starts_with("/v1/client/") ||
           path == "/v1/oauth/standin-authorize";
}

// Expects a target that handles() accepts, since the prefix is cut off by length without being
// compared.
ScriptedReply SigninService::handle(const RecordedRequest& request) {
    const std::string_view target = request.target;
    const auto question = target.find('?');
    // The exchange keeps a reference to the request and lives only for this call. For
    // "/v1/client?_is_native=1" its path is "/client" and its query holds _is_native.
    Exchange exchange{request, std::string(targetPath(target).substr(kPrefix.size())),
                      parseForm(request.body),
                      parseForm(question == std::string_view::npos ? "" : target.substr(question + 1))};
    std::lock_guard lock(mutex_);
    std::chrono::milliseconds wait{0};
    // The loop does not stop at a match, so when several delays fit, the one added last applies.
    // Delays stay in place for later requests.
    for (const auto& [route, delay] : delays_) {
        if (routeMatches(route, request.method, targetPath(target))) wait = delay;
    }
    ScriptedReply answer;
    // Failures are used in the order they were added, one for each request, so two for the same
    // route refuse the next two requests.
    const auto failure = std::find_if(failures_.begin(), failures_.end(), [&](const Failure& f) {
        return routeMatches(f.route, request.method, targetPath(target));
    });
    if (failure != failures_.end()) {
        // A scripted failure answers in place of route(), so no client is created and no attempt
        // changes. It is erased only after its texts have been read.
        answer = refusal(failure->status, failure->code, failure->longMessage, failure->longMessage);
        failures_.erase(failure);
    } else {
        answer = route(exchange);
        // Every change comes from a request that is not a read, or from the browser's page.
        if (request.method != "GET" || exchange.path == "/oauth/standin-authorize") saveLocked();
    }
    // The delay is only noted in the answer, for refusals too. Nothing waits here while the lock
    // is held.
    answer.delay = wait;
    return answer;
}

// Picks the handler by path and method. The first three routes return before clientFor() is
// called, so they never create a client.
ScriptedReply SigninService::route(Exchange& exchange) {
    const std::string& method = exchange.request.method;
    const std::string_view path = exchange.path;
    if (path == "/environment" && method == "GET") return jsonReply(200, environment_);
    if (path == "/oauth/standin-authorize" && method == "GET") return authorizePage(exchange);
    if (path == "/client" && method == "GET") {
        // The client token is the whole header value, without "Bearer ", which belongs to the
        // session tokens that authorize() checks.
        const auto token = exchange.request.headers.find("authorization");
        for (auto& [id, client] : clients_) {
            if (token != exchange.request.headers.end() && client.token == token->second) {
                exchange.client = &client;
                return reply(exchange, 200, clientJson(client));
            }
        }
        // Reading the client with a missing or unknown token answers null and does not register a
        // new device.
        return jsonReply(200, json::Json{{"response", nullptr}, {"client", nullptr}});
    }
    // From here on a request without a known token gets a new client, even if its path then turns
    // out to be unknown.
    Client& client = clientFor(exchange);
    if (path == "/client/sessions" && method == "DELETE") {
        // The order matters: the sessions are marked ended while the list still names them, then
        // tokens of sessions that are not active are dropped, and only then is the list cleared.
        for (const std::string& id : client.sessionIds) sessions_.at(id).status = "ended";
        std::erase_if(tokens_, [&](const auto& entry) {
            return sessions_.at(entry.second.sessionId).status != "active";
        });
        client.sessionIds.clear();
        client.lastActiveSessionId.reset();
        return reply(exchange, 200, clientJson(client));
    }
    if (path.starts_with("/client/sessions/") && path.ends_with("/tokens") && method == "POST") {
        // 17 is the length of "/client/sessions/" and 7 that of "/tokens".
        // "/client/sessions/sess_1/tokens" has 30 characters, which leaves 6 for "sess_1".
        const std::string_view id = path.substr(17, path.size() - 17 - 7);
        return createTokenReply(exchange, std::string(id));
    }
    // Both prefixes have 16 characters. What remains is empty or starts with the slash before the
    // id.
    if (path.starts_with("/client/sign_ins")) return signInRoute(exchange, path.substr(16));
    if (path.starts_with("/client/sign_ups")) return signUpRoute(exchange, path.substr(16));
    return refusal(404, "resource_not_found", "not found",
                   fmt::format("No {} {} here.", method, exchange.path));
}

// Finds the request's client by its token or makes one. The result is kept in the exchange, so a
// second call, as in createTokenReply() after route(), gives the same client and not another new
// one.
SigninService::Client& SigninService::clientFor(Exchange& exchange) {
    if (exchange.client != nullptr) return *exchange.client;
    const auto token = exchange.request.headers.find("authorization");
    if (token != exchange.request.headers.end()) {
        for (auto& [id, client] : clients_) {
            if (client.token == token->second) return *(exchange.client = &client);
        }
    }
    Client client{nextId("client_"), "client_token_" + randomText(24), {}, {}, {}, {}};
    exchange.newClient = true;
    // A std::map does not move its elements on insertion, so this pointer stays good while further
    // clients are added.
    return *(exchange.client = &clients_.emplace(client.id, client).first->second);
}

// The counter sets ids apart and 8 random characters follow it: the seventh id, asked for with
// "sess_", is "sess_7" and those characters.
std::string SigninService::nextId(std::string_view prefix) {
    return fmt::format("{}{}{}", prefix, ++counter_, randomText(6));
}

// Does not look for an existing user with the address. The reference points into a vector and is
// good only until the next user is added, so copy what must outlast that.
SigninService::User& SigninService::createUser(std::string email, std::optional<std::string> first,
                                               std::optional<std::string> last) {
    users_.push_back(
        User{nextId("user_"), std::move(email), nextId("idn_"), std::move(first), std::move(last)});
    return users_.back();
}

// Compares without regard to case, while the address stays stored as it was given. The pointer has
// the same limit as the reference from createUser().
SigninService::User* SigninService::userByEmail(std::string_view email) {
    const std::string wanted = text::lowercased(email);
    for (User& user : users_) {
        if (text::lowercased(user.email) == wanted) return &user;
    }
    return nullptr;
}

// Records and logs a code, and the caller stores it in its attempt. Checks use the attempt's own
// copy; codes_ only serves lastCode() and holds one code for an address, whether from a sign-in or
// a sign-up.
std::string SigninService::newCode(const std::string& email, std::string_view purpose) {
    std::string code(kScriptedCode);
    // Padded to six digits, so 42 becomes "000042".
    if (mode_ == Mode::local) code = fmt::format("{:06}", std::random_device{}() % 1000000);
    codes_[text::lowercased(email)] = code;
    log_(LogLevel::info, fmt::format("{} code for {}: {}", purpose, email, code));
    return code;
}

// Adds an active session and makes it the client's last active one. Earlier sessions of the client
// stay listed and active.
std::string SigninService::startSession(Client& client, const std::string& userId) {
    Session session{nextId("sess_"), userId, client.id};
    sessions_[session.id] = session;
    client.sessionIds.push_back(session.id);
    client.lastActiveSessionId = session.id;
    return session.id;
}

std::optional<std::string> SigninService::takeForcedStatus(const std::string& kind) {
    const auto forced = forcedStatuses_.find(kind);
    if (forced == forcedStatuses_.end()) return std::nullopt;
    // Copied out before the erase, which destroys the stored string. Erasing makes the status
    // apply once.
    std::string status = forced->second;
    forcedStatuses_.erase(forced);
    return status;
}

ScriptedReply SigninService::createTokenReply(Exchange& exchange, const std::string& sessionId) {
    Client& client = clientFor(exchange);
    const auto session = sessions_.find(sessionId);
    // An unknown session, one of another client and one that has ended all get the same 404.
    if (session == sessions_.end() || session->second.clientId != client.id ||
        session->second.status != "active") {
        return refusal(404, "resource_not_found", "not found", "Session not found.");
    }
    const auto now = std::chrono::system_clock::now();
    const auto expires = now + tokenLifetime_;
    // Cuts to whole seconds. The lifetime is itself in whole seconds, so exp is exactly iat plus
    // the lifetime, 60 by default.
    const auto seconds = [](auto time) {
        return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    };
    const json::Json claims{{"iss", baseUrl_},     {"sub", session->second.userId},
                            {"sid", sessionId},    {"iat", seconds(now)},
                            {"nbf", seconds(now)}, {"exp", seconds(expires)}};
    // The last part is random text in the place of a signature. authorize() looks the whole string
    // up in tokens_ and does not read the claims, so the record stored below is what counts.
    const std::string jwt = base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." +
                            base64Url(*json::encode(claims)) + "." + randomText(32);
    tokens_[jwt] = {sessionId, session->second.userId, expires};
    ScriptedReply answer = jsonReply(200, json::Json{{"object", "token"}, {"jwt", jwt}});
    // This reply has no "client" member and does not pass through reply(), so a new client's token
    // has to be added here as well.
    if (exchange.newClient) answer.headers.emplace_back("Authorization", client.token);
    return answer;
}

// Returns the user's id, or nothing if any condition fails. The scheme must be written exactly
// "Bearer ", whose 7 characters are cut off before the lookup.
std::optional<std::string> SigninService::authorize(std::string_view authorization) const {
    if (!authorization.starts_with("Bearer ")) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto token = tokens_.find(std::string(authorization.substr(7)));
    // A token is already expired at the very instant of expiresAt. It is not removed here, as the
    // method is const.
    if (token == tokens_.end() || token->second.expiresAt <= std::chrono::system_clock::now())
        return std::nullopt;
    const auto session = sessions_.find(token->second.sessionId);
    if (session == sessions_.end() || session->second.status != "active") return std::nullopt;
    return token->second.userId;
}

void SigninService::setEnvironment(json::Json environment) {
    std::lock_guard lock(mutex_);
    environment_ = std::move(environment);
}

// One status is held for each kind, so a second call before the first is used replaces it.
void SigninService::forceNextStatus(std::string kind, std::string status) {
    std::lock_guard lock(mutex_);
    forcedStatuses_[std::move(kind)] = std::move(status);
}

void SigninService::failNext(std::string route, int status, std::string code, std::string longMessage) {
    std::lock_guard lock(mutex_);
    failures_.push_back({std::move(route), status, std::move(code), std::move(longMessage)});
}

void SigninService::delay(std::string route, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delays_.emplace_back(std::move(route), delay);
}

// Applies to tokens issued from now on; those already out keep their stored expiry.
void SigninService::setTokenLifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(mutex_);
    tokenLifetime_ = lifetime;
}

std::optional<std::string> SigninService::lastCode(std::string_view emailAddress) const {
    std::lock_guard lock(mutex_);
    const auto code = codes_.find(text::lowercased(emailAddress));
    if (code == codes_.end()) return std::nullopt;
    return code->second;
}

// Clears accounts, attempts and tokens but not the scripting: the environment, forced statuses,
// failures, delays and token lifetime stay. The id counter also runs on.
void SigninService::forget() {
    std::lock_guard lock(mutex_);
    users_.clear();
    clients_.clear();
    sessions_.clear();
    signIns_.clear();
    signUps_.clear();
    tokens_.clear();
    nonces_.clear();
    codes_.clear();
    saveLocked();
}

// Makes a token without going through handle(), so scripted failures and delays do not apply and
// the state has to be saved here. The made-up request has no headers, so each call gets a new
// client.
std::string SigninService::issueSessionToken(std::string_view emailAddress) {
    const RecordedRequest request{"POST", "/v1/client/sessions/x/tokens", {}, {}};
    Exchange exchange{request, "", {}, {}};
    std::lock_guard lock(mutex_);
    User* user = userByEmail(emailAddress);
    if (user == nullptr) user = &createUser(std::string(emailAddress), std::nullopt, std::nullopt);
    // Copied so that the id does not depend on a pointer into the users vector.
    const std::string userId = user->id;
    Client& client = clientFor(exchange);
    const ScriptedReply answer = createTokenReply(exchange, startSession(client, userId));
    saveLocked();
    return json::parse(answer.body)["jwt"].get<std::string>();
}

}  // namespace parlendo::standin::signin
