#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "signin/AppAuthenticationGate.h"
#include "signin/BrandedAccountExperience.h"
#include "support/NotificationCenter.h"

namespace parlendo {

// The sheet through which the user reaches the account sheet, without its widgets. It closes
// itself as soon as the stored sign-in state names a user. It needs no configured sign-in client:
// without one the account sheet shows its signed-out panel, and every sign-in ends in its error.
// When the sign-in options cannot be fetched, it says so and fetches them again while it is open,
// waiting longer after each failure, or at once on "Try Again".
//
// Main thread only; made afresh for every presentation, with an account sheet of its own.
class SignInSheet {
  public:
    struct Dependencies {
        BrandedAccountExperience::Dependencies account;
        NotificationCenter& notifications;
        AppAuthenticationGate& gate;
    };

    static constexpr std::string_view kTitle = "Sign In";
    static constexpr std::string_view kCloseSymbol = "xmark.circle.fill";
    // The wait before the first fetch again; each failure doubles it, up to the longest.
    static constexpr std::chrono::milliseconds kFirstRetryDelay{2000};
    static constexpr std::chrono::milliseconds kLongestRetryDelay{60000};

    // setNotPresented writes false into the host's flag; onComplete runs after a close that a
    // stored user caused.
    SignInSheet(Dependencies dependencies, std::function<void()> setNotPresented,
                std::function<void()> onComplete = {});
    ~SignInSheet();
    SignInSheet(const SignInSheet&) = delete;
    SignInSheet& operator=(const SignInSheet&) = delete;

    const std::shared_ptr<BrandedAccountExperience>& account() const { return account_; }

    // The account sheet came on screen: configures and loads the sign-in client when a key exists.
    void appear();
    // The close button, and the account sheet's "Done": closes without onComplete. Nothing is
    // fetched again after it.
    void close();

  private:
    void authStateChanged();
    void loadSignInOptions();
    void signInOptionsLoaded();

    Dependencies deps_;
    const std::function<void()> setNotPresented_;
    const std::function<void()> onComplete_;
    std::shared_ptr<BrandedAccountExperience> account_;
    NotificationCenter::Token authObserver_;
    // Lets late reports of a fetch or a timed retry find the sheet gone.
    std::shared_ptr<SignInSheet*> self_ = std::make_shared<SignInSheet*>(this);
    bool closed_ = false;
    bool fetching_ = false;
    std::chrono::milliseconds nextRetryDelay_ = kFirstRetryDelay;
    // Counts fetches started: a timed retry whose fetch was overtaken by another does nothing.
    std::uint64_t fetches_ = 0;
};

}  // namespace parlendo
