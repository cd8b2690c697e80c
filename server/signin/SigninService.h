#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/StandinServer.h"
#include "server/StateFile.h"
#include "support/Json.h"

// The stand-in of the hosted sign-in service: the frontend API subset the program uses, with
// form-encoded requests and JSON replies shaped as the service shapes them.
//
// Routes (each under /v1; "_is_native" and other query parameters are accepted and ignored):
//   GET    /environment                               the instance's sign-in settings
//   GET    /client                                    this device's client
//   DELETE /client/sessions                           signs every session of the client out
//   POST   /client/sign_ins                           identifier | strategy=oauth_google|oauth_apple
//   GET    /client/sign_ins/<id>                      ?rotating_token_nonce redeems a browser return
//   POST   /client/sign_ins/<id>/prepare_first_factor strategy=email_code
//   POST   /client/sign_ins/<id>/attempt_first_factor strategy, code
//   POST   /client/sign_ups                           email_address | transfer=true
//   POST   /client/sign_ups/<id>/prepare_verification strategy=email_code
//   POST   /client/sign_ups/<id>/attempt_verification strategy, code
//   POST   /client/sessions/<id>/tokens               a session token (a JWT)
//   GET    /oauth/standin-authorize                   the browser's verification page: it signs in
//          as ?email= (default "<provider>.user@parlendo.test") and redirects (303) to the sign-in's
//          redirect URL with a rotating_token_nonce
// A request names its client by the client token in "Authorization"; a request without one (or
// with an unknown one) gets a new client, whose token comes back in the reply's "Authorization".
// A sign-in attempt belongs to the client that created it: another client's request for it is
// answered 404. A nonce is bound to the browser sign-in it was issued for and to that sign-in's
// client, and is redeemed once, only by that client on that sign-in; anything else is refused
// (400 "rotating_token_nonce_invalid").
// Refusals are {"errors":[{"message","long_message","code"}],"meta":{}} with status 4xx.
//
// With a state file its users, the devices' clients with their sessions and the session tokens
// still valid are kept there as the member "signin", so that a restart keeps everybody signed in
// and an address names the same account; attempts under way and codes are not kept.
//
// Local mode sends codes by printing them on the console (the log, at info level); scripted mode
// uses the code "424242". Session tokens last tokenLifetime (60 s unless set).
namespace parlendo::standin::signin {

class SigninService {
  public:
    using Log = std::function<void(LogLevel, std::string_view)>;
    static constexpr std::string_view kScriptedCode = "424242";

    // Throws StandinError when the state file holds a "signin" member that is not a stored state.
    SigninService(Mode mode, std::string baseUrl, Log log, std::shared_ptr<StateFile> state = nullptr);

    // The publishable key that names this service's host ("pk_test_" and the unpadded base64 of
    // "127.0.0.1:<port>$"), as the program's Info.plist needs it.
    std::string publishableKey() const;

    // Whether the path (without query) is one of this service's.
    static bool handles(std::string_view path);
    ScriptedReply handle(const RecordedRequest& request);

    // The user an "Authorization" header value ("Bearer <token>") names, when the token was issued
    // here, has not expired and its session is still active. The other routes check with this.
    std::optional<std::string> authorize(std::string_view authorization) const;

    // Scripting.
    void setEnvironment(json::Json environment);
    // The next completed code or browser check of that kind ends with this status instead of
    // "complete": kind "sign_in" or "sign_up".
    void forceNextStatus(std::string kind, std::string status);
    // The next request matching the route ("POST /v1/client/sign_ins/*/attempt_first_factor")
    // is refused with this status and message.
    void failNext(std::string route, int status, std::string code, std::string longMessage);
    // Every request matching the route is answered this much later.
    void delay(std::string route, std::chrono::milliseconds delay);
    void setTokenLifetime(std::chrono::seconds lifetime);
    // The last code sent to the address.
    std::optional<std::string> lastCode(std::string_view emailAddress) const;
    // Forgets every user, device, session and attempt, as a restart without a state file does.
    void forget();
    // A user with a signed-in session and its session token, as a sign-in would give.
    std::string issueSessionToken(std::string_view emailAddress);

  private:
    struct User {
        std::string id{};
        std::string email{};
        std::string emailId{};
        std::optional<std::string> firstName{};
        std::optional<std::string> lastName{};
    };
    struct Session {
        std::string id{};
        std::string userId{};
        std::string clientId{};
        std::string status = "active";
    };
    struct SignIn {
        std::string id{};
        std::string status = "needs_first_factor";
        std::optional<std::string> identifier{};
        std::optional<std::string> userId{};
        std::optional<std::string> strategy{};
        std::string verificationStatus = "unverified";
        std::optional<std::string> code{};
        std::optional<std::string> redirectUrl{};
        std::optional<std::string> createdSessionId{};
        std::optional<std::string> oauthEmail{};  // who the browser page vouched for
        std::string clientId{};                   // the client that created it
    };
    struct SignUp {
        std::string id{};
        std::string status = "missing_requirements";
        std::string email{};
        bool verified = false;
        std::optional<std::string> code{};
        std::optional<std::string> createdSessionId{};
        std::optional<std::string> createdUserId{};
    };
    struct Client {
        std::string id{};
        std::string token{};
        std::vector<std::string> sessionIds{};
        std::optional<std::string> lastActiveSessionId{};
        std::optional<std::string> signInId{};
        std::optional<std::string> signUpId{};
    };
    struct Failure {
        std::string route{};
        int status{};
        std::string code{};
        std::string longMessage{};
    };
    struct IssuedToken {
        std::string sessionId{};
        std::string userId{};
        std::chrono::system_clock::time_point expiresAt{};
    };
    // One request on its way through the service.
    struct Exchange {
        const RecordedRequest& request;
        std::string path;  // after "/v1"
        std::map<std::string, std::string> form;
        std::map<std::string, std::string> query;
        Client* client = nullptr;
        bool newClient = false;
    };

    ScriptedReply route(Exchange& exchange);
    ScriptedReply signInRoute(Exchange& exchange, std::string_view rest);
    ScriptedReply signUpRoute(Exchange& exchange, std::string_view rest);
    ScriptedReply authorizePage(Exchange& exchange);
    ScriptedReply createTokenReply(Exchange& exchange, const std::string& sessionId);

    Client& clientFor(Exchange& exchange);
    User& createUser(std::string email, std::optional<std::string> first, std::optional<std::string> last);
    User* userByEmail(std::string_view email);
    std::string newCode(const std::string& email, std::string_view purpose);
    std::string startSession(Client& client, const std::string& userId);
    std::string nextId(std::string_view prefix);
    std::optional<std::string> takeForcedStatus(const std::string& kind);
    // The state file's member: written after each change, read back at the start.
    void saveLocked() const;
    void restore(const json::Json& stored);

    ScriptedReply reply(Exchange& exchange, int status, const json::Json& response);
    json::Json clientJson(const Client& client) const;
    json::Json userJson(const User& user) const;
    json::Json signInJson(const SignIn& signIn) const;
    json::Json signUpJson(const SignUp& signUp) const;
    static ScriptedReply refusal(int status, std::string_view code, std::string_view message,
                                 std::string_view longMessage);

    const Mode mode_;
    const std::string baseUrl_;
    const Log log_;
    const std::shared_ptr<StateFile> state_;

    mutable std::mutex mutex_;  // guards everything below
    std::uint64_t counter_ = 0;
    json::Json environment_;
    std::vector<User> users_;
    std::map<std::string, Client> clients_;  // by id
    std::map<std::string, Session> sessions_;
    std::map<std::string, SignIn> signIns_;
    std::map<std::string, SignUp> signUps_;
    std::map<std::string, IssuedToken> tokens_;          // by token
    struct NonceBinding {
        std::string signInId{};
        std::string clientId{};
    };
    std::map<std::string, NonceBinding> nonces_;
    std::map<std::string, std::string> codes_;           // e-mail -> last code
    std::map<std::string, std::string> forcedStatuses_;  // kind -> status
    std::vector<Failure> failures_;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> delays_;
    std::chrono::seconds tokenLifetime_{60};
};

}  // namespace parlendo::standin::signin
