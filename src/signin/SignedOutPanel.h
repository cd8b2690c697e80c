#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signin/BrandedAccountExperience.h"

namespace parlendo {

// What the account sheet's signed-out panel shows for the sheet's state, row by row. Its buttons
// call the account sheet's operations directly: a provider button signInWithProvider, the primary
// button submitEmailStep, "Use a different email" useDifferentEmail, the Mode picker setAuthMode.
struct SignedOutPanel {
    static constexpr std::string_view kLoading = "Loading sign-in options…";
    static constexpr std::string_view kUnreachable =
        "The sign-in service cannot be reached. Parlendo keeps trying; check your connection.";
    static constexpr std::string_view kTryAgain = "Try Again";
    static constexpr std::string_view kOr = "or";
    static constexpr std::string_view kModeLabel = "Mode";
    static constexpr std::string_view kEmailPlaceholder = "Email address";
    static constexpr std::string_view kCodePlaceholder = "Verification code";
    static constexpr std::string_view kUseDifferentEmail = "Use a different email";

    struct ProviderButton {
        OAuthProvider provider;
        std::string title;
        std::string_view symbol;  // the provider's mark, drawn by the symbol table
        bool enabled;
        bool operator==(const ProviderButton&) const = default;
    };
    // Shown only in the onboarding placement: the prompt and the link-coloured action text.
    struct ModeSwitchLine {
        std::string_view prompt;
        std::string_view action;
        bool operator==(const ModeSwitchLine&) const = default;
    };

    bool showsLoadingRow = false;
    // In the loading row's place once a fetch of the options failed: kUnreachable and Try Again,
    // which takes a press while no fetch is on its way.
    bool showsUnreachableRow = false;
    bool tryAgainEnabled = false;
    std::vector<ProviderButton> providers;
    bool showsOrDivider = false;
    bool showsEmailBlock = false;  // Mode picker, e-mail field and primary button
    BrandedAuthMode selectedMode = BrandedAuthMode::createAccount;
    std::optional<std::string> verificationText;  // "Code sent to <address>", while a code is pending
    std::string primaryTitle;
    bool primaryShowsSpinner = false;
    bool primaryEnabled = false;
    bool primaryEmphasised = false;  // the accent gradient, else the faded rose
    bool showsUseDifferentEmail = false;
    std::optional<std::string> errorText;
    std::optional<ModeSwitchLine> modeSwitch;

    static SignedOutPanel of(const BrandedAccountExperience& sheet);
    // "Log in" or "Sign up", then " with Apple" or " with Google".
    static std::string providerButtonTitle(OAuthProvider provider, bool isLoginMode);
    bool operator==(const SignedOutPanel&) const = default;
};

}  // namespace parlendo
