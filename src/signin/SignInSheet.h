#pragma once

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
    // The close button, and the account sheet's "Done": closes without onComplete.
    void close();

  private:
    void authStateChanged();

    Dependencies deps_;
    const std::function<void()> setNotPresented_;
    const std::function<void()> onComplete_;
    std::shared_ptr<BrandedAccountExperience> account_;
    NotificationCenter::Token authObserver_;
};

}  // namespace parlendo
