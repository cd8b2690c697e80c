#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "signin/AuthTypes.h"
#include "signin/ChangeSignal.h"
#include "signin/ClerkOptions.h"

namespace parlendo {

// The sign-in client as the gate and the account sheet use it. The getters may be called from
// any thread; the other calls block on the network and run on workers, never on the main thread.
// Every failure is thrown as an Error whose description is the text to show (the service's own
// message for its refusals); a stop requested on a call's token ends it as a cancellation.
class AuthClient {
  public:
    virtual ~AuthClient() = default;

    // Once per process; a second call is ignored.
    virtual void configure(const std::string& publishableKey, const ClerkOptions& options) = 0;
    virtual bool isConfigured() const = 0;
    // True once an environment load and a client load have both succeeded in this process.
    virtual bool isLoaded() const = 0;
    virtual std::optional<AuthUser> currentUser() const = 0;
    virtual std::optional<AuthEnvironment> environment() const = 0;
    // Told on the main thread whenever the user or the environment may have changed.
    [[nodiscard]] virtual ChangeSignal::Subscription observe(ChangeSignal::Handler handler) = 0;

    virtual AuthEnvironment refreshEnvironment(std::stop_token stop) = 0;
    virtual void refreshClient(std::stop_token stop) = 0;

    // E-mail code sign-in: creates the attempt and sends the code.
    virtual SignInAttempt startEmailCodeSignIn(const std::string& emailAddress, std::stop_token stop) = 0;
    // Attempts the first factor with the strategy the attempt prepared.
    virtual SignInAttempt attemptFirstFactor(const SignInAttempt& attempt, const std::string& code,
                                             std::stop_token stop) = 0;
    virtual SignUpAttempt createSignUp(const std::string& emailAddress, std::stop_token stop) = 0;
    virtual SignUpAttempt prepareEmailVerification(const SignUpAttempt& attempt, std::stop_token stop) = 0;
    virtual SignUpAttempt attemptEmailVerification(const SignUpAttempt& attempt, const std::string& code,
                                                   std::stop_token stop) = 0;
    // Browser sign-in; an unknown account is carried over into a sign-up.
    virtual SignInOrUp signInWithProvider(OAuthProvider provider, std::stop_token stop) = 0;
    // Ends every session of this device.
    virtual void signOut(std::stop_token stop) = 0;
};

}  // namespace parlendo
