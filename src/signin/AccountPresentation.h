#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "signin/AuthTypes.h"

// What the account sheet shows, derived from the sign-in client's user and environment.
namespace parlendo::account_presentation {

inline constexpr std::string_view kFallbackDisplayName = "Parlendo account";
inline constexpr std::string_view kFallbackInitials = "PL";
inline constexpr std::string_view kGenericErrorText = "Something went wrong. Try again.";

std::optional<std::string> signedInEmail(const std::optional<AuthUser>& user);
// First and last name (trimmed, blanks dropped) joined by one blank; else the e-mail address;
// else "Parlendo account".
std::string accountDisplayName(const std::optional<AuthUser>& user);
// The first characters of the first two blank-separated words, upper-cased; "PL" when none.
std::string accountInitials(std::string_view displayName);
// Apple alone before the environment has loaded; afterwards the enabled and authenticatable
// providers among Apple and Google, Apple first.
std::vector<OAuthProvider> availableOAuthProviders(const std::optional<AuthEnvironment>& environment);
// On before the environment has loaded; afterwards as its "email_address" attribute says.
bool isEmailCodeEnabled(const std::optional<AuthEnvironment>& environment);

// The one rule for error texts: the description trimmed, the platform's "The operation couldn’t be
// completed. " sentence removed wherever it occurs, a generic text when nothing is left.
std::string userFacingErrorMessage(const std::exception& error);
std::string userFacingErrorMessage(std::exception_ptr error);

}  // namespace parlendo::account_presentation
