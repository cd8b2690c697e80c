#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/AccountBootstrapRefresher.h"
#include "platform/AppInfo.h"
#include "signin/AuthClient.h"
#include "signin/BrandedAuthTypes.h"
#include "storage/SharedStorage.h"
#include "support/Clock.h"
#include "support/Executor.h"
#include "support/Published.h"
#include "support/TaskRunner.h"

namespace parlendo {

// How fetching the sign-in options went, once a fetch has failed: the service could not be
// reached, and a new fetch may be on its way.
enum class SignInOptionsReach { fine, unreachable, retrying };

// The account sheet's state, which its view draws and its buttons change.
struct AccountExperienceState {
    BrandedAuthMode authMode = BrandedAuthMode::createAccount;
    std::string emailAddress;
    std::string verificationCode;
    std::optional<EmailVerificationState> verificationState;
    bool isWorking = false;
    std::optional<std::string> errorMessage;
    bool isFinalizingAuthentication = false;
    SignInOptionsReach signInOptionsReach = SignInOptionsReach::fine;
    bool operator==(const AccountExperienceState&) const = default;
};

// The account sheet without its widgets: its state, what it shows of the signed-in user and the
// sign-in options, and the operations behind its buttons (e-mail code sign-in and sign-up,
// provider sign-in, completing a sign-in, signing out).
//
// Main thread only; the sign-in client's blocking calls run on workers and report back here. An
// operation keeps the model alive until it ends, so a sheet closed meanwhile still has its sign-in
// stored. Every failure ends in errorMessage; nothing is thrown or logged.
class BrandedAccountExperience : public std::enable_shared_from_this<BrandedAccountExperience> {
  public:
    struct Dependencies {
        AuthClient& client;
        const AppInfo& appInfo;
        SharedStorage& storage;
        AccountBootstrapRefresher& refresher;
        TaskRunner& runner;
        MainExecutor& main;
        const Clock& clock;
    };

    static constexpr std::string_view kNeverConfirmedMessage =
        "Account sign-in finished in Clerk, but Parlendo never confirmed the session. Please try again.";
    static constexpr auto kConfirmationTimeout = std::chrono::seconds(8);
    static constexpr auto kConfirmationPollInterval = std::chrono::milliseconds(250);

    static std::shared_ptr<BrandedAccountExperience> create(Dependencies dependencies,
                                                            AccountExperiencePlacement placement,
                                                            bool isLoginMode, std::function<void()> dismiss,
                                                            std::function<void()> onComplete = {});

    // The view's state; subscribers hear every change, and every change of the client's user or
    // environment (which the derived values below read).
    const Published<AccountExperienceState>& state() const { return state_; }
    [[nodiscard]] Published<AccountExperienceState>::Subscription observe(
        Published<AccountExperienceState>::Handler handler) {
        return state_.subscribe(std::move(handler));
    }
    AccountExperiencePlacement placement() const { return placement_; }
    bool isLoginMode() const { return isLoginMode_; }

    void setAuthMode(BrandedAuthMode mode);
    void setEmailAddress(std::string text);
    void setVerificationCode(std::string text);
    // What its host found fetching the sign-in options, and what "Try Again" asks the host to do.
    void setSignInOptionsReach(SignInOptionsReach reach);
    void onTryAgain(std::function<void()> tryAgain) { tryAgain_ = std::move(tryAgain); }
    void tryAgainLoadingSignInOptions();

    std::optional<std::string> signedInEmail() const;
    std::string accountDisplayName() const;
    std::string accountInitials() const;
    std::vector<OAuthProvider> availableOAuthProviders() const;
    bool isEmailCodeEnabled() const;
    bool isLoadingSignInOptions() const;
    bool canSendCode() const;
    bool isSignedIn() const;

    // The primary e-mail button: requests a code, or verifies the pending one.
    void submitEmailStep();
    void requestEmailCode();
    void verifyEmailCode();
    void useDifferentEmail();
    void signInWithProvider(OAuthProvider provider);
    void signOut();
    // Ends every successful flow: waits for the client's user, stores it, refreshes the account
    // at once and closes the sheet. done runs at the end, whatever happened.
    void completeAuthentication(std::string method, bool isRegistration, std::function<void()> done);

  private:
    using Done = std::function<void(std::exception_ptr)>;
    BrandedAccountExperience(Dependencies dependencies, AccountExperiencePlacement placement,
                             bool isLoginMode, std::function<void()> dismiss,
                             std::function<void()> onComplete);

    // Out of line on purpose: inlined into every caller, GCC 12 at -O3 reports the state's
    // optional strings as maybe uninitialised.
    void update(const std::function<void(AccountExperienceState&)>& change);
    void fail(std::exception_ptr error);
    void finishProviderSignIn(const SignInOrUp& result, const std::string& method, Done done);
    // Reports the confirmed user identifier, or the error that ended the wait.
    void waitForConfirmedUserId(std::function<void(std::optional<std::string>, std::exception_ptr)> done);
    // deadline in uptime seconds; atStart is the stored sign-in state when the wait began.
    void pollForUserId(double deadline, const SharedAuthState& atStart,
                       std::function<void(std::optional<std::string>, std::exception_ptr)> done);
    std::optional<std::string> confirmedClientUserId() const;
    void dismissIfSettings();

    Dependencies deps_;
    const AccountExperiencePlacement placement_;
    const bool isLoginMode_;
    const std::function<void()> dismiss_;
    const std::function<void()> onComplete_;
    Published<AccountExperienceState> state_;
    ChangeSignal::Subscription clientWatch_;
    std::function<void()> tryAgain_;
};

}  // namespace parlendo
