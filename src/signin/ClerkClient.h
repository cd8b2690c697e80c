#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/SecretStore.h"
#include "platform/UrlOpener.h"
#include "services/HttpTransport.h"
#include "services/SessionTokenProvider.h"
#include "signin/AuthClient.h"
#include "signin/CallbackInbox.h"
#include "signin/ChangeSignal.h"
#include "signin/ClerkError.h"
#include "signin/ClientTokenStore.h"
#include "signin/FrontendApiJson.h"
#include "support/Clock.h"
#include "support/Executor.h"

namespace parlendo {

// Our client of the hosted sign-in service's frontend API (the subset this program uses), speaking
// as a native client: form-encoded requests marked "_is_native", the client token sent in
// "Authorization" and taken from the replies' "Authorization", and kept in the secret store so a
// restart stays signed in.
//
// Internally locked: the getters and sessionToken() may be called from any thread; the change
// signal is delivered on the main executor; the blocking calls belong on workers. A session token
// is sent only to the sign-in service itself and never logged.
class ClerkClient final : public AuthClient, public SessionTokenProvider, public CallbackInbox {
  public:
    ClerkClient(HttpTransport& transport, SecretStore& secrets, UrlOpener& urlOpener, MainExecutor& main,
                const Clock& clock);
    ClerkClient(const ClerkClient&) = delete;
    ClerkClient& operator=(const ClerkClient&) = delete;

    void configure(const std::string& publishableKey, const ClerkOptions& options) override;
    bool isConfigured() const override;
    bool isLoaded() const override;
    std::optional<AuthUser> currentUser() const override;
    std::optional<AuthEnvironment> environment() const override;
    ChangeSignal::Subscription observe(ChangeSignal::Handler handler) override;
    // The options configure() was given.
    std::optional<ClerkOptions> options() const;

    AuthEnvironment refreshEnvironment(std::stop_token stop) override;
    void refreshClient(std::stop_token stop) override;
    SignInAttempt startEmailCodeSignIn(const std::string& emailAddress, std::stop_token stop) override;
    SignInAttempt attemptFirstFactor(const SignInAttempt& attempt, const std::string& code,
                                     std::stop_token stop) override;
    SignUpAttempt createSignUp(const std::string& emailAddress, std::stop_token stop) override;
    SignUpAttempt prepareEmailVerification(const SignUpAttempt& attempt, std::stop_token stop) override;
    SignUpAttempt attemptEmailVerification(const SignUpAttempt& attempt, const std::string& code,
                                           std::stop_token stop) override;
    // Opens the provider's page (a web address only) through the URL opener and waits for the
    // redirect to reach deliver(): at most the configured time, and only until a newer browser
    // sign-in starts. A return that does not redeem this sign-in for this client is refused and
    // the wait goes on; a wait that ends after such a return says the sign-in was not confirmed.
    SignInOrUp signInWithProvider(OAuthProvider provider, std::stop_token stop) override;
    void signOut(std::stop_token stop) override;

    // The active session's token, from the cache while it has more than the buffer left. When the
    // service says the session or the client is gone, the client is loaded again: with no active
    // session left there is no user and no token.
    std::optional<std::string> sessionToken(const SessionTokenOptions& options) override;
    // A server refused this token: it is not used again, and the session is checked with the
    // service at once, so that a session the service forgot ends here too.
    void sessionTokenRefused(const std::string& token) noexcept override;

    bool deliver(std::string_view url) override;

  private:
    using Form = std::vector<std::pair<std::string, std::string>>;
    struct BrowserFlow;
    struct CachedToken {
        std::string jwt;
        double expiresAt = 0;  // seconds since 1970; 0 when the token says nothing
    };

    // One request; applies a piggybacked "client" and returns the reply's "response" (or the whole
    // body when it has none). Throws the service's refusal as ClerkAPIError.
    json::Json call(std::string_view method, const std::string& path, const Form& form, std::stop_token stop,
                    const std::string& query = {});
    // The parts of call(): the request alone; taking a client token the reply hands over; the
    // reply's body (a refusal thrown); applying its "client" and returning its "response".
    HttpResponse send(std::string_view method, const std::string& path, const Form& form, std::stop_token stop,
                      const std::string& query);
    void takeClientToken(const HttpResponse& response);
    // Reads the client token a previous run stored, once, at the first request: configure() runs
    // while the program starts, and the secret store may still be opening then.
    void restoreClientToken();
    static json::Json bodyOf(const HttpResponse& response);
    json::Json apply(const json::Json& body);
    std::string baseUrl() const;
    // Takes the client's new state; raises the change signal when the user changed.
    void applyClient(const json::Json& client);
    // Drops the client and everything of it: the service no longer knows it, or signed it out.
    void forgetClient();
    // Whether the refusal says that what the request named (the session, the client) is gone.
    static bool isGone(const ClerkAPIError& refusal);
    std::shared_ptr<BrowserFlow> beginBrowserFlow();
    std::string waitForCallback(BrowserFlow& flow, std::stop_token stop);
    // The sign-in attempt a return of the browser completed, when it is the attempt this client
    // started, redeemed by this client; nothing when the return cannot be confirmed so, and then
    // nothing of it has been taken.
    std::optional<SignInAttempt> confirmReturn(const std::string& attemptId, const std::string& callbackUrl,
                                               std::stop_token stop);

    HttpTransport& transport_;
    SecretStore& secrets_;
    UrlOpener& urlOpener_;
    MainExecutor& main_;
    const Clock& clock_;
    ChangeSignal changes_;

    std::once_flag clientTokenRestored_;
    mutable std::mutex mutex_;  // guards the fields below
    std::optional<ClerkOptions> options_;
    std::optional<std::string> baseUrl_;  // none: configured with a key that names no service
    std::optional<std::string> clientToken_;
    std::optional<AuthEnvironment> environment_;
    std::optional<frontend_api::ClientSnapshot> client_;
    bool environmentLoaded_ = false;
    bool clientLoaded_ = false;
    std::map<std::pair<std::string, std::string>, CachedToken> tokens_;  // by session and template
    std::shared_ptr<BrowserFlow> browserFlow_;
};

}  // namespace parlendo
