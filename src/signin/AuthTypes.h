#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace parlendo {

// Members carry default initialisers so that designated initialisers may leave them out.
// What the hosted sign-in service tells us, reduced to the fields this program reads.

struct AuthUser {
    std::string id{};
    std::optional<std::string> firstName{};
    std::optional<std::string> lastName{};
    std::optional<std::string> primaryEmailAddress{};
    bool operator==(const AuthUser&) const = default;
};

// One entry of the environment's social providers, keyed there by its strategy ("oauth_google").
struct SocialProviderSetting {
    std::string strategy{};
    bool enabled = false;
    bool authenticatable = false;
    std::string name{};
    std::optional<std::string> logoUrl{};
    bool operator==(const SocialProviderSetting&) const = default;
};

// One sign-in attribute of the environment ("email_address", "phone_number", ...).
struct SignInAttributeSetting {
    bool enabled = false;
    bool usedForFirstFactor = false;
    bool operator==(const SignInAttributeSetting&) const = default;
};

struct AuthEnvironment {
    std::vector<SocialProviderSetting> socialProviders;  // in the order the service lists them
    std::map<std::string, SignInAttributeSetting> attributes;
    bool operator==(const AuthEnvironment&) const = default;
};

// The service's status words, byte for byte.
namespace auth_status {
inline constexpr std::string_view kComplete = "complete";
inline constexpr std::string_view kMissingRequirements = "missing_requirements";
inline constexpr std::string_view kNeedsFirstFactor = "needs_first_factor";
inline constexpr std::string_view kNeedsSecondFactor = "needs_second_factor";
inline constexpr std::string_view kTransferable = "transferable";
inline constexpr std::string_view kUnverified = "unverified";
}  // namespace auth_status

struct SignInAttempt {
    std::string id{};
    std::string status{};
    std::optional<std::string> identifier{};
    // The prepared first factor: its strategy ("email_code") and, for a browser sign-in, where
    // the browser goes and how that verification stands ("unverified", "verified", "transferable").
    std::optional<std::string> firstFactorStrategy{};
    std::optional<std::string> firstFactorStatus{};
    std::optional<std::string> externalVerificationUrl{};
    std::optional<std::string> createdSessionId{};
    bool operator==(const SignInAttempt&) const = default;
};

struct SignUpAttempt {
    std::string id{};
    std::string status{};
    std::optional<std::string> emailAddress{};
    std::optional<std::string> createdSessionId{};
    bool operator==(const SignUpAttempt&) const = default;
};

// A browser sign-in ends as a sign-in, or as a sign-up when the account did not exist yet.
using SignInOrUp = std::variant<SignInAttempt, SignUpAttempt>;

enum class OAuthProvider { apple, google };

// "oauth_apple" or "oauth_google".
std::string_view strategyName(OAuthProvider provider);
std::optional<OAuthProvider> providerForStrategy(std::string_view strategy);

}  // namespace parlendo
