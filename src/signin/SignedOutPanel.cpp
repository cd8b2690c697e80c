/*
 * Turns the account sheet's current state into a plain value that says what each row shows, with
 * no state kept between calls. A pending verification code takes precedence over the mode in the
 * primary button's title and enabling, while work in progress disables the provider and primary
 * buttons.
 */
#include "signin/SignedOutPanel.h"

namespace parlendo {
namespace {

// A pending code decides the title whatever the mode is.
std::string_view primaryTitleFor(bool pending, BrandedAuthMode mode) {
    if (pending) return "Verify code";
    return mode == BrandedAuthMode::signIn ? "Send sign-in code" : "Email me a code";
}

}  // namespace

std::string SignedOutPanel::providerButtonTitle(OAuthProvider provider, bool isLoginMode) {
    std::string title = isLoginMode ? "Log in" : "Sign up";
    title += provider == OAuthProvider::apple ? " with Apple" : " with Google";
    return title;
}

SignedOutPanel SignedOutPanel::of(const BrandedAccountExperience& sheet) {
    const AccountExperienceState& state = sheet.state().get();
    const bool pending = state.verificationState.has_value();
    SignedOutPanel panel;
    const bool loading = sheet.isLoadingSignInOptions();
    // While a retry runs the reach is not yet fine, so this row stays in place instead of
    // flickering back to the loading row; only its button is disabled, as that needs the
    // unreachable state exactly. The two rows never show together.
    panel.showsUnreachableRow = loading && state.signInOptionsReach != SignInOptionsReach::fine;
    panel.showsLoadingRow = loading && !panel.showsUnreachableRow;
    panel.tryAgainEnabled = state.signInOptionsReach == SignInOptionsReach::unreachable;
    for (const OAuthProvider provider : sheet.availableOAuthProviders()) {
        // Our own drawing of each mark rather than the picture the environment names: nothing is
        // fetched from another host while the sheet opens, and no mark waits on the network.
        ProviderButton button{.provider = provider,
                              .title = providerButtonTitle(provider, sheet.isLoginMode()),
                              .symbol = provider == OAuthProvider::apple ? "apple.logo" : "google.logo",
                              .enabled = !state.isWorking};
        panel.providers.push_back(std::move(button));
    }
    panel.showsEmailBlock = sheet.isEmailCodeEnabled();
    // The divider needs something on both sides: with no provider or no e-mail block it is left
    // out.
    panel.showsOrDivider = panel.showsEmailBlock && !panel.providers.empty();
    panel.selectedMode = state.authMode;
    if (pending) {
        // Each kind of pending verification carries an e-mail address, so one generic lambda
        // serves them all; it returns a reference into the sheet's state, which spares a copy.
        const std::string& address = std::visit(
            [](const auto& p) -> const std::string& { return p.emailAddress; }, *state.verificationState);
        panel.verificationText = "Code sent to " + address;
    }
    panel.primaryTitle = primaryTitleFor(pending, state.authMode);
    panel.primaryShowsSpinner = state.isWorking;
    // Emphasis ignores work in progress and enabling does not: while a pending code is being
    // checked, the button keeps its accent and shows the spinner but takes no press.
    panel.primaryEmphasised = sheet.canSendCode() || pending;
    panel.primaryEnabled = !state.isWorking && (pending || sheet.canSendCode());
    panel.showsUseDifferentEmail = pending;
    // An empty message counts as none, so no blank error row appears.
    if (state.errorMessage && !state.errorMessage->empty()) panel.errorText = state.errorMessage;
    // In any other placement modeSwitch stays empty.
    if (sheet.placement() == AccountExperiencePlacement::onboarding) {
        panel.modeSwitch = sheet.isLoginMode() ? ModeSwitchLine{"New here?", "Sign up"}
                                               : ModeSwitchLine{"Already have an account?", "Log in"};
    }
    return panel;
}

}  // namespace parlendo
