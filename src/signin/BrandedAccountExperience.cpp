/*
 * Holds the account sheet's state and answers its view's questions. Changes go through one helper
 * that edits a copy of the state and publishes it whole. What depends on the user or the sign-in
 * options is not stored there but computed from the client on each call, which is why a client
 * change publishes the same state again.
 */
#include "signin/BrandedAccountExperience.h"

#include "platform/InfoPlistString.h"
#include "signin/AccountPresentation.h"
#include "signin/AppAuthenticationGate.h"
#include "support/Text.h"

namespace parlendo {

namespace presentation = account_presentation;

// Works in two steps because the subscription needs a weak pointer to the model, which exists only
// once a shared pointer owns it.
std::shared_ptr<BrandedAccountExperience> BrandedAccountExperience::create(
    Dependencies dependencies, AccountExperiencePlacement placement, bool isLoginMode,
    std::function<void()> dismiss, std::function<void()> onComplete) {
    std::shared_ptr<BrandedAccountExperience> model(new BrandedAccountExperience(
        dependencies, placement, isLoginMode, std::move(dismiss), std::move(onComplete)));
    // The model owns this subscription, so a strong pointer in the handler would form a cycle and
    // keep the model alive for good.
    model->clientWatch_ = dependencies.client.observe([weak = std::weak_ptr(model)] {
        // Re-announce the state so that views read the client's new user or environment.
        if (auto self = weak.lock()) self->state_.set(self->state_.get());
    });
    return model;
}

BrandedAccountExperience::BrandedAccountExperience(Dependencies dependencies,
                                                   AccountExperiencePlacement placement, bool isLoginMode,
                                                   std::function<void()> dismiss,
                                                   std::function<void()> onComplete)
    : deps_(dependencies),
      placement_(placement),
      isLoginMode_(isLoginMode),
      dismiss_(std::move(dismiss)),
      onComplete_(std::move(onComplete)) {}

void BrandedAccountExperience::setAuthMode(BrandedAuthMode mode) {
    update([&](AccountExperienceState& s) { s.authMode = mode; });
}

void BrandedAccountExperience::setEmailAddress(std::string text) {
    update([&](AccountExperienceState& s) { s.emailAddress = std::move(text); });
}

void BrandedAccountExperience::setVerificationCode(std::string text) {
    update([&](AccountExperienceState& s) { s.verificationCode = std::move(text); });
}

void BrandedAccountExperience::setSignInOptionsReach(SignInOptionsReach reach) {
    update([&](AccountExperienceState& s) { s.signInOptionsReach = reach; });
}

// Does nothing while the reach is retrying, so pressing again during a fetch does not ask the host
// for a second one.
void BrandedAccountExperience::tryAgainLoadingSignInOptions() {
    if (tryAgain_ && state_.get().signInOptionsReach == SignInOptionsReach::unreachable) tryAgain_();
}

std::optional<std::string> BrandedAccountExperience::signedInEmail() const {
    return presentation::signedInEmail(deps_.client.currentUser());
}

std::string BrandedAccountExperience::accountDisplayName() const {
    return presentation::accountDisplayName(deps_.client.currentUser());
}

// Built from the display name, so the initials follow whichever fallback that name used.
std::string BrandedAccountExperience::accountInitials() const {
    return presentation::accountInitials(accountDisplayName());
}

std::vector<OAuthProvider> BrandedAccountExperience::availableOAuthProviders() const {
    return presentation::availableOAuthProviders(deps_.client.environment());
}

bool BrandedAccountExperience::isEmailCodeEnabled() const {
    return presentation::isEmailCodeEnabled(deps_.client.environment());
}

// Without a key no options would ever arrive, and a signed-in user needs none, so neither case
// counts as loading. After a failed fetch this stays true as long as there is no environment;
// signInOptionsReach tells the difference.
bool BrandedAccountExperience::isLoadingSignInOptions() const {
    return infoPlistString(deps_.appInfo, kPublishableKeyInfoPlistKey).has_value() &&
           !deps_.client.environment() && !deps_.client.currentUser();
}

// An address of blanks alone counts as empty, and a running operation blocks a second request.
bool BrandedAccountExperience::canSendCode() const {
    return !text::trimWhitespaceAndNewlines(state_.get().emailAddress).empty() && !state_.get().isWorking;
}

bool BrandedAccountExperience::isSignedIn() const {
    return deps_.client.currentUser().has_value();
}

// All edits made in one change are published together, so subscribers never see a half-changed
// state.
void BrandedAccountExperience::update(const std::function<void(AccountExperienceState&)>& change) {
    AccountExperienceState next = state_.get();
    change(next);
    state_.set(std::move(next));
}

// Sets the message and ends the working state in one update, so the view does not show an error
// beside a running spinner. The typed address stays, ready for another try.
void BrandedAccountExperience::fail(std::exception_ptr error) {
    update([&](AccountExperienceState& s) {
        s.errorMessage = presentation::userFacingErrorMessage(error);
        s.isWorking = false;
    });
}

// Drops the pending verification together with the code typed for it, but keeps the address so
// that it can be corrected.
void BrandedAccountExperience::useDifferentEmail() {
    update([](AccountExperienceState& s) {
        s.verificationState.reset();
        s.verificationCode.clear();
        s.errorMessage.reset();
    });
}

// The check for an empty dismiss_ matters because calling an empty std::function throws.
void BrandedAccountExperience::dismissIfSettings() {
    if (placement_ == AccountExperiencePlacement::settings && dismiss_) dismiss_();
}

}  // namespace parlendo
