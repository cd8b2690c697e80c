// E-mail code sign-in and sign-up of the account sheet.
#include "signin/BackgroundCall.h"
#include "signin/BrandedAccountExperience.h"
#include "support/Text.h"

namespace parlendo {

namespace {

constexpr std::string_view kSignInIncomplete = "That sign-in isn\u2019t complete yet. Try a fresh code.";
constexpr std::string_view kSignUpNeedsFields =
    "This account setup needs extra required fields in Clerk. Apple or Google will be smoother for now.";
constexpr std::string_view kSignUpIncomplete = "That sign-up isn\u2019t complete yet. Try a fresh code.";

}  // namespace

// One action serves both steps of the sheet. verificationState is filled in only after a code
// request succeeds, so a failed request leaves an empty state empty and the next submit asks for a
// code again.
void BrandedAccountExperience::submitEmailStep() {
    if (!state_.get().verificationState) {
        requestEmailCode();
    } else {
        verifyEmailCode();
    }
}

void BrandedAccountExperience::requestEmailCode() {
    if (state_.get().isWorking) return;
    // The trimmed copy is what is sent and what the pending state keeps; the text in emailAddress
    // stays as typed. Input of blanks only ends here without a message.
    const std::string address = text::trimWhitespaceAndNewlines(state_.get().emailAddress);
    if (address.empty()) return;
    update([](AccountExperienceState& s) {
        s.isWorking = true;
        s.errorMessage.reset();
        // Digits typed for an earlier attempt must not be submitted against the new one.
        s.verificationCode.clear();
    });
    AuthClient& client = deps_.client;
    // Read before the worker starts, so switching the mode during the request cannot change which
    // kind of attempt is made.
    const bool signIn = state_.get().authMode == BrandedAuthMode::signIn;
    runInBackground<EmailVerificationState>(
        deps_.runner, deps_.main,
        [&client, signIn, address](std::stop_token stop) -> EmailVerificationState {
            if (signIn) return PendingEmailSignIn{client.startEmailCodeSignIn(address, stop), address};
            // Signing up takes two requests: one creates the attempt, the next prepares its e-mail
            // verification. The attempt returned by the second is the one kept for checking the
            // code.
            const SignUpAttempt created = client.createSignUp(address, stop);
            return PendingEmailSignUp{client.prepareEmailVerification(created, stop), address};
        },
        [self = shared_from_this()](Outcome<EmailVerificationState> outcome) {
            if (outcome.error) return self->fail(outcome.error);
            self->update([&](AccountExperienceState& s) {
                s.verificationState = std::move(outcome.value);
                s.isWorking = false;
            });
        });
}

void BrandedAccountExperience::verifyEmailCode() {
    const AccountExperienceState& current = state_.get();
    if (current.isWorking || !current.verificationState) return;
    const std::string code = text::trimWhitespaceAndNewlines(current.verificationCode);
    if (code.empty()) return;
    // A copy, because the worker uses it while the sheet's state may change on the main executor.
    const EmailVerificationState pending = *current.verificationState;
    update([](AccountExperienceState& s) {
        s.isWorking = true;
        s.errorMessage.reset();
    });
    AuthClient& client = deps_.client;
    runInBackground<SignInOrUp>(
        deps_.runner, deps_.main,
        [&client, pending, code](std::stop_token stop) -> SignInOrUp {
            if (const auto* signIn = std::get_if<PendingEmailSignIn>(&pending)) {
                return client.attemptFirstFactor(signIn->attempt, code, stop);
            }
            return client.attemptEmailVerification(std::get<PendingEmailSignUp>(pending).attempt, code, stop);
        },
        [self = shared_from_this()](Outcome<SignInOrUp> outcome) {
            if (outcome.error) return self->fail(outcome.error);
            // isWorking stays true through completeAuthentication and is cleared only when that
            // calls back. It calls back after a failure too, having put the message into
            // errorMessage itself, so nothing is reported here.
            const auto finished = [self] {
                self->update([](AccountExperienceState& s) { s.isWorking = false; });
            };
            if (const auto* signIn = std::get_if<SignInAttempt>(&*outcome.value)) {
                // A reply without an error is not yet a sign-in: the service can accept the
                // request and still leave the attempt unfinished. Only the complete status goes on
                // to completeAuthentication.
                if (signIn->status != auth_status::kComplete) {
                    return self->fail(
                        std::make_exception_ptr(BrandedAuthFlowError(std::string(kSignInIncomplete))));
                }
                return self->completeAuthentication("email_code", false, finished);
            }
            const auto& signUp = std::get<SignUpAttempt>(*outcome.value);
            if (signUp.status == auth_status::kComplete)
                return self->completeAuthentication("email_code", true, finished);
            // Missing requirements get their own message, since a fresh code would not supply the
            // absent fields; other unfinished statuses suggest trying a new code.
            const std::string_view message =
                signUp.status == auth_status::kMissingRequirements ? kSignUpNeedsFields : kSignUpIncomplete;
            self->fail(std::make_exception_ptr(BrandedAuthFlowError(std::string(message))));
        });
}

}  // namespace parlendo
