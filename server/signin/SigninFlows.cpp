// The sign-in and sign-up routes of the stand-in sign-in service, and its reply shapes.
#include <fmt/format.h>

#include "server/JsonReply.h"
#include "server/signin/SigninService.h"

namespace parlendo::standin::signin {

namespace {

// Shared by the sign-in and sign-up checks, so both refuse a wrong code with the same long
// message.
constexpr std::string_view kIncorrectCode = "Incorrect code";

// Keeps an absent value in the reply as an explicit null, so the member itself is there whether or
// not it has a value.
json::Json nullable(const std::optional<std::string>& value) {
    return value ? json::Json(*value) : json::Json(nullptr);
}

// Gives the first part of the default address on the browser page. Only "oauth_apple" is told
// apart; any other strategy comes out as "google".
std::string providerWord(std::string_view strategy) {
    return strategy == "oauth_apple" ? "apple" : "google";
}

}  // namespace

// Builds the error body without touching any state, which is why it can be static. handle() uses
// it for scripted failures too and passes the same text as message and longMessage.
ScriptedReply SigninService::refusal(int status, std::string_view code, std::string_view message,
                                     std::string_view longMessage) {
    // Both "meta" members are made with object() so that they are written as {} and not as null.
    const json::Json error{
        {"message", message}, {"long_message", longMessage}, {"code", code}, {"meta", json::Json::object()}};
    return jsonReply(status,
                     json::Json{{"errors", json::Json::array({error})}, {"meta", json::Json::object()}});
}

// Wraps a result together with the client as it stands now. The client is rendered here, after the
// handler's work, so a handler must store its changes before calling this or they are missing from
// the "client" member.
ScriptedReply SigninService::reply(Exchange& exchange, int status, const json::Json& response) {
    json::Json client = exchange.client ? clientJson(*exchange.client) : json::Json(nullptr);
    ScriptedReply answer =
        jsonReply(status, json::Json{{"response", response}, {"client", std::move(client)}});
    // A client made during this request learns its token only from this header. A client that was
    // recognised by its token gets no header.
    if (exchange.newClient && exchange.client)
        answer.headers.emplace_back("Authorization", exchange.client->token);
    return answer;
}

// The address is reported as verified for every user, because no verification state is kept per
// user.
json::Json SigninService::userJson(const User& user) const {
    const json::Json address{{"object", "email_address"},
                             {"id", user.emailId},
                             {"email_address", user.email},
                             {"verification", {{"status", "verified"}, {"strategy", "email_code"}}}};
    return {{"object", "user"},
            {"id", user.id},
            {"first_name", nullable(user.firstName)},
            {"last_name", nullable(user.lastName)},
            {"primary_email_address_id", user.emailId},
            {"email_addresses", json::Json::array({address})}};
}

// Renders the sessions with their users and the current sign-in and sign-up attempt. The client
// holds only ids, so each part is looked up in the service's maps and the caller must hold the
// lock.
json::Json SigninService::clientJson(const Client& client) const {
    json::Json sessions = json::Json::array();
    for (const std::string& id : client.sessionIds) {
        // at() relies on startSession() storing a session before its id goes on the client's list.
        // Signing out clears the list but leaves the ended sessions in the map.
        const Session& session = sessions_.at(id);
        const auto user =
            std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.id == session.userId; });
        sessions.push_back({{"object", "session"},
                            {"id", session.id},
                            {"status", session.status},
                            {"user", user == users_.end() ? json::Json(nullptr) : userJson(*user)},
                            {"last_active_token", nullptr}});
    }
    // An attempt id that is unset or no longer known ends at end() either way and is written as
    // null below.
    const auto signIn = client.signInId ? signIns_.find(*client.signInId) : signIns_.end();
    const auto signUp = client.signUpId ? signUps_.find(*client.signUpId) : signUps_.end();
    return {{"object", "client"},
            {"id", client.id},
            {"sessions", std::move(sessions)},
            {"sign_in", signIn == signIns_.end() ? json::Json(nullptr) : signInJson(signIn->second)},
            {"sign_up", signUp == signUps_.end() ? json::Json(nullptr) : signUpJson(signUp->second)},
            {"last_active_session_id", nullable(client.lastActiveSessionId)}};
}

// Describes an attempt from its stored fields alone, so the same function serves creation,
// reading, preparing and checking, as well as the client's "sign_in" member.
json::Json SigninService::signInJson(const SignIn& signIn) const {
    json::Json factors = json::Json::array();
    // While the attempt has no user, as with a browser sign-in that has not come back yet, the
    // test fails for each user and the list of factors stays empty.
    const auto user = std::find_if(users_.begin(), users_.end(),
                                   [&](const User& u) { return signIn.userId && u.id == *signIn.userId; });
    if (user != users_.end()) {
        factors.push_back({{"strategy", "email_code"},
                           {"email_address_id", user->emailId},
                           {"safe_identifier", user->email}});
    }
    // Stays null until a strategy is chosen. An attempt created with just an identifier therefore
    // shows a factor to choose but no verification.
    json::Json verification = nullptr;
    if (signIn.strategy) {
        verification = {{"status", signIn.verificationStatus}, {"strategy", *signIn.strategy}};
        // Browser strategies also need the page to open. The link carries the attempt's id in
        // sign_in, and authorizePage() finds the attempt again by it.
        if (signIn.strategy->starts_with("oauth_")) {
            verification["external_verification_redirect_url"] =
                fmt::format("{}/v1/oauth/standin-authorize?sign_in={}", baseUrl_, signIn.id);
        }
    }
    return {{"object", "sign_in_attempt"},
            {"id", signIn.id},
            {"status", signIn.status},
            {"identifier", nullable(signIn.identifier)},
            {"supported_first_factors", std::move(factors)},
            {"first_factor_verification", std::move(verification)},
            {"created_session_id", nullable(signIn.createdSessionId)}};
}

// The single flag verified decides both the list of unverified fields and the status of the
// address. Nothing is ever listed as missing, because signUpRoute() stores no attempt without
// going through an address first.
json::Json SigninService::signUpJson(const SignUp& signUp) const {
    return {
        {"object", "sign_up_attempt"},
        {"id", signUp.id},
        {"status", signUp.status},
        {"email_address", signUp.email},
        {"required_fields", {"email_address"}},
        {"missing_fields", json::Json::array()},
        {"unverified_fields", signUp.verified ? json::Json::array() : json::Json::array({"email_address"})},
        {"verifications",
         {{"email_address",
           {{"status", signUp.verified ? "verified" : "unverified"}, {"strategy", "email_code"}}}}},
        {"created_session_id", nullable(signUp.createdSessionId)},
        {"created_user_id", nullable(signUp.createdUserId)}};
}

// Creates, reads, prepares or checks a sign-in attempt. rest is what follows "/client/sign_ins":
// empty for creation, otherwise "/<id>" or "/<id>/<action>". The client is settled first, since
// attempts are stored for it and looked up against it.
ScriptedReply SigninService::signInRoute(Exchange& exchange, std::string_view rest) {
    Client& client = clientFor(exchange);
    const std::string& method = exchange.request.method;
    if (rest.empty() && method == "POST") {
        SignIn signIn{nextId("sia_")};
        signIn.clientId = client.id;
        const std::string strategy = exchange.form["strategy"];
        // A browser sign-in starts without a user. Who signs in is known only once authorizePage()
        // has run, so just the strategy and the way back are kept.
        if (strategy == "oauth_google" || strategy == "oauth_apple") {
            signIn.strategy = strategy;
            signIn.redirectUrl = exchange.form["redirect_url"];
        } else {
            const std::string identifier = exchange.form["identifier"];
            User* user = userByEmail(identifier);
            // An unknown address is refused before anything is stored, so the client keeps the
            // attempt it had before.
            if (user == nullptr) {
                return refusal(422, "form_identifier_not_found", "Couldn't find your account.",
                               "Couldn't find your account.");
            }
            signIn.identifier = identifier;
            signIn.userId = user->id;
            // Naming the strategy at creation sends the code at once. Without it the attempt has
            // no code, and checks are refused until prepare_first_factor has run.
            if (strategy == "email_code") {
                signIn.strategy = strategy;
                signIn.code = newCode(user->email, "Sign-in");
            }
        }
        // The attempt goes into the map before reply() runs, because reply() renders the client
        // and looks this id up there. A newer attempt replaces the older one as the client's
        // current one, but the older one can still be reached by its id.
        client.signInId = signIn.id;
        const json::Json body = signInJson(signIns_[signIn.id] = signIn);
        return reply(exchange, 200, body);
    }
    // Takes the leading slash off and splits at the next one. "/sia_1/attempt_first_factor" gives
    // the id "sia_1" and the action "attempt_first_factor"; "/sia_1" gives the same id and an
    // empty action.
    const std::string_view tail = rest.substr(1);
    const std::string id(tail.substr(0, tail.find('/')));
    const auto found = signIns_.find(id);
    // An attempt of another client gets the same answer as an id that does not exist.
    if (found == signIns_.end() || found->second.clientId != client.id)
        return refusal(404, "resource_not_found", "not found", "Sign-in not found.");
    SignIn& signIn = found->second;
    const std::string_view action = tail.size() > id.size() ? tail.substr(id.size() + 1) : std::string_view();
    if (action.empty() && method == "GET") {
        // The nonce is optional. Without it this is a plain read of the attempt, which is how a
        // client can look at its progress.
        if (const auto nonce = exchange.query.find("rotating_token_nonce"); nonce != exchange.query.end()) {
            const auto bound = nonces_.find(nonce->second);
            // The nonce must match both the attempt and the client. A mismatch leaves it in place,
            // so the rightful client can still redeem it.
            if (bound == nonces_.end() || bound->second.signInId != signIn.id ||
                bound->second.clientId != client.id) {
                return refusal(400, "rotating_token_nonce_invalid", "is invalid", "The nonce is invalid.");
            }
            // Removing it on success makes the nonce good for one use; a second read with the same
            // nonce is refused above.
            nonces_.erase(bound);
        }
        return reply(exchange, 200, signInJson(signIn));
    }
    if (action == "prepare_first_factor" && method == "POST") {
        // An attempt without a user has no address to send a code to, which is the case for a
        // browser sign-in that has not been completed.
        if (exchange.form["strategy"] != "email_code" || !signIn.userId) {
            return refusal(422, "strategy_for_user_invalid", "is invalid", "This strategy is not available.");
        }
        signIn.strategy = "email_code";
        signIn.verificationStatus = "unverified";
        // The result is used without a test for end(): userId was taken from a stored user, and
        // forget() drops users and attempts together.
        const auto user =
            std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.id == *signIn.userId; });
        // A repeated call replaces the attempt's code. In local mode the code sent before then no
        // longer matches, unless the same number happens to be drawn.
        signIn.code = newCode(user->email, "Sign-in");
        return reply(exchange, 200, signInJson(signIn));
    }
    if (action == "attempt_first_factor" && method == "POST") {
        // The test for a missing code comes first, since the comparison dereferences it. It also
        // refuses a check made before any code was sent.
        if (!signIn.code || exchange.form["code"] != *signIn.code) {
            return refusal(422, "form_code_incorrect", "is incorrect", kIncorrectCode);
        }
        signIn.verificationStatus = "verified";
        // A forced status ends the check without a session, so created_session_id stays null and
        // the client is not signed in. The code still counts as verified.
        if (std::optional<std::string> forced = takeForcedStatus("sign_in")) {
            signIn.status = *forced;
        } else {
            signIn.status = "complete";
            // userId is set whenever a code is: creation sets it before sending, and
            // prepare_first_factor refuses attempts without it.
            signIn.createdSessionId = startSession(client, *signIn.userId);
        }
        return reply(exchange, 200, signInJson(signIn));
    }
    return refusal(404, "resource_not_found", "not found", "No such sign-in action.");
}

// Handles sign-ups in two ways: by address, which needs a code before a user is made, and by
// transfer, which takes over an address the browser page has vouched for. rest has the same form
// as in signInRoute().
ScriptedReply SigninService::signUpRoute(Exchange& exchange, std::string_view rest) {
    Client& client = clientFor(exchange);
    if (exchange.request.method != "POST")
        return refusal(405, "method_not_allowed", "not allowed", "Not allowed.");
    if (rest.empty()) {
        SignUp signUp{nextId("sua_")};
        if (exchange.form["transfer"] == "true") {
            // The request names no sign-in. The one to transfer is the client's current attempt.
            const auto signIn = client.signInId ? signIns_.find(*client.signInId) : signIns_.end();
            if (signIn == signIns_.end() || signIn->second.verificationStatus != "transferable") {
                return refusal(400, "transfer_invalid", "is invalid", "There is nothing to transfer.");
            }
            // oauthEmail can be dereferenced because authorizePage() sets it along with
            // "transferable".
            signUp.email = *signIn->second.oauthEmail;
            signUp.verified = true;
            // With a forced status neither a user nor a session is made, and both created ids stay
            // null.
            if (std::optional<std::string> forced = takeForcedStatus("sign_up")) {
                signUp.status = *forced;
            } else {
                // The reference points into the users vector. It holds here because startSession()
                // adds no user.
                const User& user = createUser(signUp.email, "Stand-in", "User");
                signUp.status = "complete";
                signUp.createdUserId = user.id;
                signUp.createdSessionId = startSession(client, user.id);
            }
        } else {
            // A missing field reads as an empty string, so leaving it out and sending it empty are
            // refused alike.
            signUp.email = exchange.form["email_address"];
            if (signUp.email.empty())
                return refusal(422, "form_param_missing", "is missing", "Enter an email address.");
            if (userByEmail(signUp.email) != nullptr) {
                return refusal(422, "form_identifier_exists",
                               "That email address is taken. Please try another.",
                               "That email address is taken. Please try another.");
            }
        }
        client.signUpId = signUp.id;
        // Stored before reply() for the same reason as a sign-in: the rendered client looks the
        // attempt up by signUpId.
        const json::Json body = signUpJson(signUps_[signUp.id] = signUp);
        return reply(exchange, 200, body);
    }
    const std::string_view tail = rest.substr(1);
    const std::string id(tail.substr(0, tail.find('/')));
    const auto found = signUps_.find(id);
    if (found == signUps_.end()) return refusal(404, "resource_not_found", "not found", "Sign-up not found.");
    SignUp& signUp = found->second;
    const std::string_view action = tail.size() > id.size() ? tail.substr(id.size() + 1) : std::string_view();
    if (action == "prepare_verification") {
        // Each call sends a new code and replaces the previous one. The address needs no test
        // here, as creation has already refused an empty one.
        signUp.code = newCode(signUp.email, "Sign-up");
        return reply(exchange, 200, signUpJson(signUp));
    }
    if (action == "attempt_verification") {
        if (!signUp.code || exchange.form["code"] != *signUp.code) {
            return refusal(422, "form_code_incorrect", "is incorrect", kIncorrectCode);
        }
        signUp.verified = true;
        // The forced status is looked at first, so it also applies when the address has been taken
        // in the meantime.
        if (std::optional<std::string> forced = takeForcedStatus("sign_up")) {
            // The address was free at creation, but another sign-up may have finished with it
            // since, so it is looked up again before a user is made.
            signUp.status = *forced;
        } else if (userByEmail(signUp.email) != nullptr) {
            return refusal(422, "form_identifier_exists", "That email address is taken. Please try another.",
                           "That email address is taken. Please try another.");
        } else {
            // A sign-up by code gives no names, so they are reported as null, unlike in a
            // transfer.
            const User& user = createUser(signUp.email, std::nullopt, std::nullopt);
            signUp.status = "complete";
            signUp.createdUserId = user.id;
            signUp.createdSessionId = startSession(client, user.id);
        }
        return reply(exchange, 200, signUpJson(signUp));
    }
    return refusal(404, "resource_not_found", "not found", "No such sign-up action.");
}

// Plays the provider's page: it settles who signs in, updates the waiting attempt and sends the
// browser back with a nonce. The app then reads the outcome through signInRoute().
ScriptedReply SigninService::authorizePage(Exchange& exchange) {
    const auto found = signIns_.find(exchange.query["sign_in"]);
    // Only browser sign-ins have a redirect URL, so an attempt made with an address is answered
    // 404 here. A missing sign_in parameter reads as empty and matches no id.
    if (found == signIns_.end() || !found->second.redirectUrl || !found->second.strategy) {
        return jsonReply(404, json::Json{{"error", "no browser sign-in is waiting here"}});
    }
    SignIn& signIn = found->second;
    const std::string email = exchange.query.contains("email") && !exchange.query["email"].empty()
                                  ? exchange.query["email"]
                                  : providerWord(*signIn.strategy) + ".user@parlendo.test";
    // The client comes from the attempt and not from the request's token, because this page is
    // opened by the browser and route() gets here without looking for a client.
    const auto owner = clients_.find(signIn.clientId);
    if (owner == clients_.end()) return jsonReply(404, json::Json{{"error", "the sign-in has no client"}});
    if (User* user = userByEmail(email)) {
        // A forced status leaves the attempt without user or session, and its verification status
        // as it was.
        if (std::optional<std::string> forced = takeForcedStatus("sign_in")) {
            signIn.status = *forced;
        } else {
            signIn.userId = user->id;
            signIn.verificationStatus = "verified";
            signIn.status = "complete";
            signIn.createdSessionId = startSession(owner->second, user->id);
        }
    } else {
        // An unknown account: the client may carry the verified identity over into a sign-up.
        signIn.verificationStatus = "transferable";
        // Kept for the transfer in signUpRoute(), which creates the user from it. Until then no
        // user or session exists for this address.
        signIn.oauthEmail = email;
    }
    // A nonce is issued whatever the outcome, so the app can also learn of a transfer or a forced
    // status.
    const std::string nonce = "nonce_" + nextId("");
    // Records the attempt and its client, the two things signInRoute() compares when the nonce is
    // redeemed.
    nonces_[nonce] = {signIn.id, owner->first};
    log_(LogLevel::info, fmt::format("browser sign-in {} as {}", signIn.id, email));
    ScriptedReply answer{.status = 303, .body = "", .headers = {}};
    answer.headers.emplace_back("Location",
                                fmt::format("{}?rotating_token_nonce={}", *signIn.redirectUrl, nonce));
    answer.headers.emplace_back("Content-Type", "text/plain");
    return answer;
}

}  // namespace parlendo::standin::signin
