// Completing a sign-in, and signing out, in the account sheet.
#include "signin/AccountPresentation.h"
#include "signin/BackgroundCall.h"
#include "signin/BrandedAccountExperience.h"
#include "support/Text.h"

namespace parlendo {

namespace {

constexpr std::string_view kRegistrationReason = "auth_completed_registration";
constexpr std::string_view kSignInReason = "auth_completed_sign_in";

std::optional<std::string> nonBlank(const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    std::string trimmed = text::trimWhitespaceAndNewlines(*id);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace

void BrandedAccountExperience::completeAuthentication(std::string method, bool isRegistration,
                                                      std::function<void()> done) {
    (void)method;  // names the path for callers; nothing reads it further
    if (state_.get().isFinalizingAuthentication) {
        if (done) done();
        return;
    }
    update([](AccountExperienceState& s) { s.isFinalizingAuthentication = true; });
    auto self = shared_from_this();
    const auto finish = [self, done](std::exception_ptr error) {
        self->update([&](AccountExperienceState& s) {
            if (error) s.errorMessage = account_presentation::userFacingErrorMessage(error);
            s.isFinalizingAuthentication = false;
        });
        if (done) done();
    };
    waitForConfirmedUserId([self, finish, isRegistration](std::optional<std::string> userId,
                                                          std::exception_ptr error) {
        if (error) return finish(error);
        self->deps_.storage.saveAuthState(true, *userId);
        const std::string reason(isRegistration ? kRegistrationReason : kSignInReason);
        self->deps_.refresher.refreshBootstrapNow(reason, [self, finish](std::exception_ptr refreshError) {
            if (refreshError) return finish(refreshError);
            if (self->onComplete_) self->onComplete_();
            self->dismissIfSettings();
            finish(nullptr);
        });
    });
}

std::optional<std::string> BrandedAccountExperience::confirmedClientUserId() const {
    const std::optional<AuthUser> user = deps_.client.currentUser();
    return user ? nonBlank(user->id) : std::nullopt;
}

void BrandedAccountExperience::waitForConfirmedUserId(
    std::function<void(std::optional<std::string>, std::exception_ptr)> done) {
    if (std::optional<std::string> id = confirmedClientUserId()) return done(std::move(id), nullptr);
    // On the steady clock, so that a wall clock set forward or back neither ends the wait at once
    // nor stretches it.
    const double deadline =
        deps_.clock.uptime() + std::chrono::duration<double>(kConfirmationTimeout).count();
    pollForUserId(deadline, deps_.storage.loadAuthState(), std::move(done));
}

void BrandedAccountExperience::pollForUserId(
    double deadline, const SharedAuthState& atStart,
    std::function<void(std::optional<std::string>, std::exception_ptr)> done) {
    if (!(deps_.clock.uptime() < deadline)) {
        return done(std::nullopt,
                    std::make_exception_ptr(BrandedAuthFlowError(std::string(kNeverConfirmedMessage))));
    }
    // A user stored before the wait began may be somebody signed in earlier whose record was left
    // behind; only a record saved since confirms this sign-in. (A stored user that is the client's
    // own is confirmed by the client's answer just below.)
    const SharedAuthState stored = deps_.storage.loadAuthState();
    if (stored != atStart) {
        if (std::optional<std::string> id = nonBlank(stored.userId)) return done(std::move(id), nullptr);
    }
    if (std::optional<std::string> id = confirmedClientUserId()) return done(std::move(id), nullptr);
    AuthClient& client = deps_.client;
    runInBackground<bool>(
        deps_.runner, deps_.main,
        [&client](std::stop_token stop) {
            client.refreshClient(stop);
            return true;
        },
        [self = shared_from_this(), deadline, atStart, done](Outcome<bool>) {
            // A failed refresh is no answer either way; only the deadline ends the wait.
            if (std::optional<std::string> id = self->confirmedClientUserId())
                return done(std::move(id), nullptr);
            self->deps_.main.postAfter(kConfirmationPollInterval, [self, deadline, atStart, done] {
                self->pollForUserId(deadline, atStart, done);
            });
        });
}

void BrandedAccountExperience::signOut() {
    if (state_.get().isWorking) return;
    update([](AccountExperienceState& s) {
        s.isWorking = true;
        s.errorMessage.reset();
    });
    AuthClient& client = deps_.client;
    runInBackground<bool>(
        deps_.runner, deps_.main,
        [&client](std::stop_token stop) {
            client.signOut(stop);
            return true;
        },
        [self = shared_from_this()](Outcome<bool> outcome) {
            if (outcome.error) return self->fail(outcome.error);
            SharedStorage& storage = self->deps_.storage;
            const SharedAuthState stored = storage.loadAuthState();
            storage.saveAuthState(stored.isEnabled, std::nullopt);
            storage.setHasCompletedOnboarding(false);
            storage.clearOnboardingCurrentStep();
            self->update([](AccountExperienceState& s) {
                s.verificationState.reset();
                s.verificationCode.clear();
            });
            self->dismissIfSettings();
            self->update([](AccountExperienceState& s) { s.isWorking = false; });
        });
}

}  // namespace parlendo
