#pragma once

#include <optional>
#include <string>
#include <vector>

#include "signin/BrandedAccountExperience.h"

namespace parlendo {

// The account sheet's header, which follows whether somebody is signed in.
struct AccountSheetHeader {
    std::string title;
    std::string subtitle;
    static AccountSheetHeader of(bool isSignedIn);
};

// What the account sheet's signed-out panel shows for the sheet's state: which rows exist, their
// texts and which buttons take a press. The sheet is only ever shown in the settings placement,
// which has no line switching between log-in and sign-up wording.
struct SignedOutPanelContent {
    struct ProviderButton {
        OAuthProvider provider;
        std::string title;
        bool operator==(const ProviderButton&) const = default;
    };

    // What the panel reads of the account sheet's model.
    struct Input {
        AccountExperienceState state;
        bool isLoadingSignInOptions = false;
        std::vector<OAuthProvider> providers;
        bool isEmailCodeEnabled = true;
        bool canSendCode = false;
        bool isLoginMode = false;
    };

    static constexpr const char* kLoadingText = "Loading sign-in options…";
    static constexpr const char* kEmailPlaceholder = "Email address";
    static constexpr const char* kCodePlaceholder = "Verification code";
    static constexpr const char* kUseDifferentEmail = "Use a different email";

    bool showsLoading = false;
    std::vector<ProviderButton> providerButtons;
    bool providersEnabled = true;
    bool showsEmailBlock = false;
    bool showsDivider = false;
    std::optional<std::string> codeSentText;  // present while a code is pending
    std::string primaryTitle;
    bool primaryShowsSpinner = false;
    bool primaryEnabled = false;
    bool primaryFilled = false;  // the accent gradient rather than the faded rose
    std::optional<std::string> errorText;

    static SignedOutPanelContent of(const Input& input);
    static SignedOutPanelContent of(const BrandedAccountExperience& model);
    static std::string providerButtonTitle(OAuthProvider provider, bool isLoginMode);
};

}  // namespace parlendo
