// Provider sign-in of the account sheet (Apple and Google, both in the browser here).
#include "signin/BackgroundCall.h"
#include "signin/BrandedAccountExperience.h"

namespace parlendo {

namespace {

constexpr std::string_view kSignUpNeedsFields =
    "This sign-up needs extra required fields in Clerk. Adjust the Clerk settings or use Apple instead.";
constexpr std::string_view kSignUpNeedsStep = "That sign-up needs another step. Try Apple or email code.";
constexpr std::string_view kSignInNeedsStep =
    "That sign-in needs another step. For now, try Apple or email code.";

}  // namespace

void BrandedAccountExperience::signInWithProvider(OAuthProvider provider) {
    if (state_.get().isWorking) return;
    update([](AccountExperienceState& s) {
        s.isWorking = true;
        s.errorMessage.reset();
        // Drops an e-mail code step still pending, so that a later submitEmailStep requests a new
        // code instead of checking one against the old attempt.
        s.verificationState.reset();
        s.verificationCode.clear();
    });
    const std::string method = provider == OAuthProvider::apple ? "apple" : "google";
    AuthClient& client = deps_.client;
    runInBackground<SignInOrUp>(
        deps_.runner, deps_.main,
        [&client, provider](std::stop_token stop) { return client.signInWithProvider(provider, stop); },
        [self = shared_from_this(), method](Outcome<SignInOrUp> outcome) {
            if (outcome.error) return self->fail(outcome.error);
            // isWorking is still true here; the callback clears it on success, while a refusal
            // goes to fail().
            self->finishProviderSignIn(*outcome.value, method, [self](std::exception_ptr error) {
                if (error) return self->fail(error);
                self->update([](AccountExperienceState& s) { s.isWorking = false; });
            });
        });
}

// Sorts the provider's result into completion or refusal. done receives an error only for an
// unfinished attempt.
void BrandedAccountExperience::finishProviderSignIn(const SignInOrUp& result, const std::string& method,
                                                    Done done) {
    // Also runs when completeAuthentication fails: that method has already written its own
    // errorMessage, so passing null here avoids reporting the failure twice. It holds a copy of
    // done because completion can finish after this method has returned.
    const auto completed = [done] { done(nullptr); };
    // Capturing done by reference is enough, as refuse is called only before this method returns.
    const auto refuse = [&done](std::string_view message) {
        done(std::make_exception_ptr(BrandedAuthFlowError(std::string(message))));
    };
    // The type of the result, not the button pressed, tells a registration from a sign-in, and so
    // decides the reason given to the bootstrap refresh.
    if (const auto* signUp = std::get_if<SignUpAttempt>(&result)) {
        if (signUp->status == auth_status::kComplete) return completeAuthentication(method, true, completed);
        return refuse(signUp->status == auth_status::kMissingRequirements ? kSignUpNeedsFields
                                                                          : kSignUpNeedsStep);
    }
    if (std::get<SignInAttempt>(result).status == auth_status::kComplete) {
        return completeAuthentication(method, false, completed);
    }
    refuse(kSignInNeedsStep);
}

}  // namespace parlendo
