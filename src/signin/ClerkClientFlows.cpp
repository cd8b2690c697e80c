// The sign-in and sign-up flows of ClerkClient: e-mail codes and the browser.
#include "services/Url.h"
#include "signin/ClerkClient.h"
#include "signin/ClerkError.h"
#include "support/Error.h"

namespace parlendo {

namespace fapi = frontend_api;

namespace {

std::string signInPath(const std::string& id, std::string_view action = {}) {
    std::string path = "/v1/client/sign_ins/" + url::encodePathSegment(id);
    if (!action.empty()) path += "/" + std::string(action);
    return path;
}

std::string signUpPath(const std::string& id, std::string_view action) {
    return "/v1/client/sign_ups/" + url::encodePathSegment(id) + "/" + std::string(action);
}

}  // namespace

// One browser sign-in waiting for its redirect. Resolved once: by the redirect, by the time-out,
// or by a newer flow.
struct ClerkClient::BrowserFlow {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::optional<std::string> callbackUrl;
    std::optional<ClerkClientError::Kind> failure;

    bool resolve(std::optional<std::string> url, std::optional<ClerkClientError::Kind> why) {
        {
            std::lock_guard lock(mutex);
            if (callbackUrl || failure) return false;
            callbackUrl = std::move(url);
            failure = why;
        }
        changed.notify_all();
        return true;
    }
};

SignInAttempt ClerkClient::startEmailCodeSignIn(const std::string& emailAddress, std::stop_token stop) {
    const json::Json created = call("POST", "/v1/client/sign_ins", {{"identifier", emailAddress}}, stop);
    const SignInAttempt attempt = fapi::parseSignIn(created);
    Form prepare{{"strategy", "email_code"}};
    if (std::optional<std::string> addressId = fapi::emailCodeAddressId(created)) {
        prepare.emplace_back("email_address_id", *addressId);
    }
    return fapi::parseSignIn(call("POST", signInPath(attempt.id, "prepare_first_factor"), prepare, stop));
}

SignInAttempt ClerkClient::attemptFirstFactor(const SignInAttempt& attempt, const std::string& code,
                                              std::stop_token stop) {
    const Form form{{"strategy", attempt.firstFactorStrategy.value_or("email_code")}, {"code", code}};
    return fapi::parseSignIn(call("POST", signInPath(attempt.id, "attempt_first_factor"), form, stop));
}

SignUpAttempt ClerkClient::createSignUp(const std::string& emailAddress, std::stop_token stop) {
    return fapi::parseSignUp(call("POST", "/v1/client/sign_ups", {{"email_address", emailAddress}}, stop));
}

SignUpAttempt ClerkClient::prepareEmailVerification(const SignUpAttempt& attempt, std::stop_token stop) {
    return fapi::parseSignUp(
        call("POST", signUpPath(attempt.id, "prepare_verification"), {{"strategy", "email_code"}}, stop));
}

SignUpAttempt ClerkClient::attemptEmailVerification(const SignUpAttempt& attempt, const std::string& code,
                                                    std::stop_token stop) {
    const Form form{{"strategy", "email_code"}, {"code", code}};
    return fapi::parseSignUp(call("POST", signUpPath(attempt.id, "attempt_verification"), form, stop));
}

std::shared_ptr<ClerkClient::BrowserFlow> ClerkClient::beginBrowserFlow() {
    auto flow = std::make_shared<BrowserFlow>();
    std::shared_ptr<BrowserFlow> older;
    std::chrono::milliseconds timeout{0};
    {
        std::lock_guard lock(mutex_);
        older = std::exchange(browserFlow_, flow);
        timeout = options_->browserCallbackTimeout;
    }
    if (older) older->resolve(std::nullopt, ClerkClientError::Kind::browserSuperseded);
    main_.postAfter(timeout, [weak = std::weak_ptr<BrowserFlow>(flow)] {
        if (auto expired = weak.lock())
            expired->resolve(std::nullopt, ClerkClientError::Kind::browserTimedOut);
    });
    return flow;
}

std::string ClerkClient::waitForCallback(BrowserFlow& flow, std::stop_token stop) {
    std::unique_lock lock(flow.mutex);
    flow.changed.wait(lock, stop, [&] { return flow.callbackUrl || flow.failure; });
    if (flow.failure) throw ClerkClientError(*flow.failure);
    if (!flow.callbackUrl) throw CancellationError();
    return *flow.callbackUrl;
}

bool ClerkClient::deliver(std::string_view url) {
    std::shared_ptr<BrowserFlow> flow;
    {
        std::lock_guard lock(mutex_);
        if (!options_ || !url.starts_with(options_->redirectUrl)) return false;
        const std::string_view rest = url.substr(options_->redirectUrl.size());
        if (!rest.empty() && rest.front() != '?' && rest.front() != '#') return false;
        flow = std::exchange(browserFlow_, nullptr);
    }
    return flow && flow->resolve(std::string(url), std::nullopt);
}

SignInOrUp ClerkClient::signInWithProvider(OAuthProvider provider, std::stop_token stop) {
    const std::string redirectUrl = [&] {
        std::lock_guard lock(mutex_);
        if (!options_) throw ClerkClientError(ClerkClientError::Kind::notConfigured);
        return options_->redirectUrl;
    }();
    const Form form{{"strategy", std::string(strategyName(provider))},
                    {"redirect_url", redirectUrl},
                    {"action_complete_redirect_url", redirectUrl}};
    const SignInAttempt started = fapi::parseSignIn(call("POST", "/v1/client/sign_ins", form, stop));
    if (!started.externalVerificationUrl) throw ClerkClientError(ClerkClientError::Kind::invalidResponse);

    const std::shared_ptr<BrowserFlow> flow = beginBrowserFlow();
    std::string callback;
    try {
        urlOpener_.open(*started.externalVerificationUrl);
        callback = waitForCallback(*flow, stop);
    } catch (...) {
        // A redirect arriving after this flow gave up belongs to nobody.
        std::lock_guard lock(mutex_);
        if (browserFlow_ == flow) browserFlow_.reset();
        throw;
    }

    // The redirect carries a one-time nonce that hands this device's client the new session.
    if (std::optional<std::string> nonce = fapi::queryParameter(callback, "rotating_token_nonce")) {
        const json::Json client =
            call("GET", "/v1/client", {}, stop, fapi::formEncode({{"rotating_token_nonce", *nonce}}));
        if (client.is_object()) applyClient(client);
    }
    SignInAttempt signIn = fapi::parseSignIn(call("GET", signInPath(started.id), {}, stop));
    if (signIn.status != auth_status::kComplete && signIn.firstFactorStatus == auth_status::kTransferable) {
        return fapi::parseSignUp(call("POST", "/v1/client/sign_ups", {{"transfer", "true"}}, stop));
    }
    return signIn;
}

}  // namespace parlendo
