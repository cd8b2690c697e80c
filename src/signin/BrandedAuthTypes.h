#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "signin/AuthTypes.h"
#include "support/Error.h"

namespace parlendo {

enum class AccountExperiencePlacement { onboarding, settings };

enum class BrandedAuthMode { createAccount, signIn };
inline constexpr std::array<BrandedAuthMode, 2> kAllBrandedAuthModes{BrandedAuthMode::createAccount,
                                                                     BrandedAuthMode::signIn};
// "Create account" or "Sign in"; also the mode's identifier.
std::string_view rawValue(BrandedAuthMode mode);
std::optional<BrandedAuthMode> brandedAuthMode(std::string_view rawValue);

// A pending e-mail code: the attempt the code belongs to and the (trimmed) address it went to.
struct PendingEmailSignIn {
    SignInAttempt attempt;
    std::string emailAddress;
    bool operator==(const PendingEmailSignIn&) const = default;
};
struct PendingEmailSignUp {
    SignUpAttempt attempt;
    std::string emailAddress;
    bool operator==(const PendingEmailSignUp&) const = default;
};
using EmailVerificationState = std::variant<PendingEmailSignIn, PendingEmailSignUp>;

// The account sheet's own error; its description is its message.
class BrandedAuthFlowError : public Error {
  public:
    explicit BrandedAuthFlowError(std::string message)
        : Error("BrandedAuthFlowError", 1, std::move(message)) {}
    const std::string& message() const noexcept { return description(); }
};

}  // namespace parlendo
