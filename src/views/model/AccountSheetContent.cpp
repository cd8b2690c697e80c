/*
 * Turns the state of the sign-in model into plain texts and flags for the account sheet. The
 * overload taking the model gathers its answers into an Input, and the other derives the panel
 * from that alone, so the rules can be run without a model. The result is a snapshot and has to be
 * made again when the state changes.
 */
#include "views/model/AccountSheetContent.h"

#include <variant>

namespace parlendo {

AccountSheetHeader AccountSheetHeader::of(bool isSignedIn) {
    if (isSignedIn) return {"Signed in", "Manage your sign-in without dropping into Clerk's default UI."};
    return {"Your account", "Use Apple, Google, or email code to keep your setup tied to you."};
}

std::string SignedOutPanelContent::providerButtonTitle(OAuthProvider provider, bool isLoginMode) {
    const std::string verb = isLoginMode ? "Log in" : "Sign up";
    return verb + (provider == OAuthProvider::apple ? " with Apple" : " with Google");
}

SignedOutPanelContent SignedOutPanelContent::of(const Input& input) {
    const AccountExperienceState& state = input.state;
    SignedOutPanelContent content;
    // Loading does not suppress the other rows; they are filled in from the same input regardless.
    content.showsLoading = input.isLoadingSignInOptions;
    for (OAuthProvider provider : input.providers) {
        content.providerButtons.push_back({provider, providerButtonTitle(provider, input.isLoginMode)});
    }
    content.providersEnabled = !state.isWorking;
    content.showsEmailBlock = input.isEmailCodeEnabled;
    // The divider separates two groups, so it needs both the email block and at least one
    // provider.
    content.showsDivider = input.isEmailCodeEnabled && !input.providers.empty();

    const bool pending = state.verificationState.has_value();
    if (pending) {
        // The generic lambda accepts whichever attempt is held, so every alternative of the
        // variant needs an emailAddress.
        const std::string address =
            std::visit([](const auto& attempt) { return attempt.emailAddress; }, *state.verificationState);
        content.codeSentText = "Code sent to " + address;
        content.primaryTitle = "Verify code";
    } else {
        content.primaryTitle =
            state.authMode == BrandedAuthMode::signIn ? "Send sign-in code" : "Email me a code";
    }
    content.primaryShowsSpinner = state.isWorking;
    // A pending code makes canSendCode irrelevant, as the button then verifies. Work in progress
    // blocks the press but not the fill: verifying gives a filled, disabled button with a spinner.
    content.primaryEnabled = !state.isWorking && (pending || input.canSendCode);
    content.primaryFilled = pending || input.canSendCode;
    // An empty message counts as no error, so no blank error row appears.
    if (state.errorMessage && !state.errorMessage->empty()) content.errorText = state.errorMessage;
    return content;
}

SignedOutPanelContent SignedOutPanelContent::of(const BrandedAccountExperience& model) {
    return of(Input{
        .state = model.state().get(),
        .isLoadingSignInOptions = model.isLoadingSignInOptions(),
        .providers = model.availableOAuthProviders(),
        .isEmailCodeEnabled = model.isEmailCodeEnabled(),
        .canSendCode = model.canSendCode(),
        .isLoginMode = model.isLoginMode(),
    });
}

}  // namespace parlendo
