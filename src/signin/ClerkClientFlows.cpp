// The sign-in and sign-up flows of ClerkClient: e-mail codes and the browser.
#include <deque>

#include "services/Url.h"
#include "signin/ClerkClient.h"
#include "signin/ClerkError.h"
#include "signin/PublishableKey.h"
#include "support/Error.h"

namespace parlendo {

namespace fapi = frontend_api;

namespace {

// Without an action the path names the attempt itself, as confirmReturn needs; with one, "abc" and
// "prepare_first_factor" give /v1/client/sign_ins/abc/prepare_first_factor.
std::string signInPath(const std::string& id, std::string_view action = {}) {
    std::string path = "/v1/client/sign_ins/" + url::encodePathSegment(id);
    if (!action.empty()) path += "/" + std::string(action);
    return path;
}

std::string signUpPath(const std::string& id, std::string_view action) {
    return "/v1/client/sign_ups/" + url::encodePathSegment(id) + "/" + std::string(action);
}

}  // namespace

// One browser sign-in waiting for its redirect: the returns that reached the program, in order,
// until the wait ends by the time-out or a newer flow.
struct ClerkClient::BrowserFlow {
    // Guards returns and end. No method here holds it together with the client's mutex_, so there
    // is no lock order to keep; hold to that when adding calls.
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<std::string> returns;
    // Unset while the flow is open. Once set it makes take refuse further returns, but those
    // already queued stay readable.
    std::optional<ClerkClientError::Kind> end;

    bool take(std::string url) {
        {
            std::lock_guard lock(mutex);
            if (end) return false;
            returns.push_back(std::move(url));
        }
        changed.notify_all();
        return true;
    }
    void finish(ClerkClientError::Kind why) {
        {
            std::lock_guard lock(mutex);
            // The first reason stays: a flow superseded after one minute still reports
            // browserSuperseded when its timer fires later.
            if (!end) end = why;
        }
        changed.notify_all();
    }
};

// Works in two requests: the first creates the attempt for the address, the second prepares its
// first factor with the "email_code" strategy. The attempt returned is read from the second reply,
// so it shows the state after the preparation.
SignInAttempt ClerkClient::startEmailCodeSignIn(const std::string& emailAddress, std::stop_token stop) {
    const json::Json created = call("POST", "/v1/client/sign_ins", {{"identifier", emailAddress}}, stop);
    const SignInAttempt attempt = fapi::parseSignIn(created);
    Form prepare{{"strategy", "email_code"}};
    // The address identifier comes from the factors listed in the creation reply. When none is
    // listed, the preparation goes out with the strategy alone.
    if (std::optional<std::string> addressId = fapi::emailCodeAddressId(created)) {
        prepare.emplace_back("email_address_id", *addressId);
    }
    return fapi::parseSignIn(call("POST", signInPath(attempt.id, "prepare_first_factor"), prepare, stop));
}

SignInAttempt ClerkClient::attemptFirstFactor(const SignInAttempt& attempt, const std::string& code,
                                              std::stop_token stop) {
    // The strategy the attempt reports is echoed back; "email_code" stands in when the reply
    // carried no first-factor verification.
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

// Makes a new flow the current one, ends the one before it and starts the time-out. The options
// must be set by now, since the time-out is read from them.
std::shared_ptr<ClerkClient::BrowserFlow> ClerkClient::beginBrowserFlow() {
    auto flow = std::make_shared<BrowserFlow>();
    std::shared_ptr<BrowserFlow> older;
    std::chrono::milliseconds timeout{0};
    {
        std::lock_guard lock(mutex_);
        older = std::exchange(browserFlow_, flow);
        timeout = options_->browserCallbackTimeout;
    }
    // Done after mutex_ is released, because finish takes the flow's own mutex and wakes its
    // waiter.
    if (older) older->finish(ClerkClientError::Kind::browserSuperseded);
    // The timer holds only a weak reference, so a flow that is already over is not kept alive
    // until the time-out; if it is gone by then, nothing happens.
    main_.postAfter(timeout, [weak = std::weak_ptr<BrowserFlow>(flow)] {
        if (auto expired = weak.lock()) expired->finish(ClerkClientError::Kind::browserTimedOut);
    });
    return flow;
}

// Blocks until a return is queued, the flow ends or a stop is requested, and hands out one return
// per call, oldest first.
std::string ClerkClient::waitForCallback(BrowserFlow& flow, std::stop_token stop) {
    std::unique_lock lock(flow.mutex);
    flow.changed.wait(lock, stop, [&] { return !flow.returns.empty() || flow.end; });
    // Returns are looked at before the end, so one that arrived just ahead of the time-out is
    // still used. Only with neither a return nor an end was the wake-up a cancellation.
    if (!flow.returns.empty()) {
        std::string url = std::move(flow.returns.front());
        flow.returns.pop_front();
        return url;
    }
    if (flow.end) throw ClerkClientError(*flow.end);
    throw CancellationError();
}

// True means a waiting flow queued the address; false means it is not the redirect address, or no
// open flow is there to take it.
bool ClerkClient::deliver(std::string_view url) {
    std::shared_ptr<BrowserFlow> flow;
    {
        std::lock_guard lock(mutex_);
        if (!options_ || !url.starts_with(options_->redirectUrl)) return false;
        const std::string_view rest = url.substr(options_->redirectUrl.size());
        if (!rest.empty() && rest.front() != '?' && rest.front() != '#') return false;
        flow = browserFlow_;
    }
    return flow && flow->take(std::string(url));
}

// Decides whether a return belongs to the started attempt. An empty result means "not confirmed,
// keep waiting" and leaves the client's token and state as this method found them on the nonce
// path; failures other than these refusals are thrown.
std::optional<SignInAttempt> ClerkClient::confirmReturn(const std::string& attemptId,
                                                        const std::string& callbackUrl, std::stop_token stop) {
    const std::optional<std::string> nonce = fapi::queryParameter(callbackUrl, "rotating_token_nonce");
    if (!nonce) {
        // Without a nonce the return proves nothing; only the attempt itself, which this client
        // reads with its own token, can say whether the browser got anywhere.
        SignInAttempt signIn = fapi::parseSignIn(call("GET", signInPath(attemptId), {}, stop));
        // Still unverified and not complete means the browser has not finished. Any other state,
        // such as a transferable one, is an outcome the caller must see.
        if (signIn.status != auth_status::kComplete && signIn.firstFactorStatus == auth_status::kUnverified)
            return std::nullopt;
        return signIn;
    }
    // The nonce is redeemed on this client's own attempt; the service refuses one issued for
    // another attempt or client. Nothing of the reply is taken before it proves to be the attempt
    // this client started, and any session it brings to be the one that attempt created.
    const HttpResponse response =
        send("GET", signInPath(attemptId), {}, stop, fapi::formEncode({{"rotating_token_nonce", *nonce}}));
    // A 4xx here is a refusal of the nonce, not a failure of the whole sign-in, so the caller may
    // go on waiting for another return.
    if (response.status >= 400 && response.status <= 499) return std::nullopt;
    const json::Json body = bodyOf(response);
    const auto inner = body.find("response");
    if (inner == body.end() || !inner->is_object()) return std::nullopt;
    SignInAttempt signIn = fapi::parseSignIn(*inner);
    if (signIn.id != attemptId) return std::nullopt;
    // An attempt without a created session, for example a transferable one, has no session to
    // compare and skips this check.
    if (signIn.createdSessionId) {
        const auto client = body.find("client");
        if (client == body.end() || !client->is_object()) return std::nullopt;
        const fapi::ClientSnapshot snapshot = fapi::parseClient(*client);
        const fapi::ClientSession* active = snapshot.activeSession();
        if (active == nullptr || active->id != *signIn.createdSessionId) return std::nullopt;
    }
    takeClientToken(response);
    apply(body);
    return signIn;
}

SignInOrUp ClerkClient::signInWithProvider(OAuthProvider provider, std::stop_token stop) {
    // The address is copied under the lock, which is then released so that it is not held during
    // the requests and the long wait.
    const std::string redirectUrl = [&] {
        std::lock_guard lock(mutex_);
        if (!options_) throw ClerkClientError(ClerkClientError::Kind::notConfigured);
        return options_->redirectUrl;
    }();
    // Both redirects use the same address, so either way back reaches the prefix test in deliver.
    const Form form{{"strategy", std::string(strategyName(provider))},
                    {"redirect_url", redirectUrl},
                    {"action_complete_redirect_url", redirectUrl}};
    const SignInAttempt started = fapi::parseSignIn(call("POST", "/v1/client/sign_ins", form, stop));
    if (!started.externalVerificationUrl) throw ClerkClientError(ClerkClientError::Kind::invalidResponse);
    // The address goes to the desktop's opener, which would as readily open a file or run a
    // program's handler: only a web page may go there.
    if (!isWebAddress(*started.externalVerificationUrl))
        throw ClerkClientError(ClerkClientError::Kind::notWebAddress);

    // The flow must exist before the browser opens, or a quick redirect would find nobody waiting
    // in deliver. The time-out therefore also starts here and is not restarted by a refused
    // return.
    const std::shared_ptr<BrowserFlow> flow = beginBrowserFlow();
    const auto release = [&] {
        // A redirect arriving after this flow ended belongs to nobody.
        std::lock_guard lock(mutex_);
        // A newer sign-in may have put its own flow here, which this one must not remove.
        if (browserFlow_ == flow) browserFlow_.reset();
    };
    std::optional<SignInAttempt> signIn;
    try {
        urlOpener_.open(*started.externalVerificationUrl);
        bool refused = false;
        while (!signIn) {
            std::string callback;
            try {
                callback = waitForCallback(*flow, stop);
            } catch (const ClerkClientError& error) {
                // If a return came but was refused, a plain time-out would mislead the user, so it
                // becomes browserUnconfirmed. Other ends, such as browserSuperseded, pass
                // unchanged.
                if (refused && error.kind() == ClerkClientError::Kind::browserTimedOut)
                    throw ClerkClientError(ClerkClientError::Kind::browserUnconfirmed);
                throw;
            }
            signIn = confirmReturn(started.id, callback, stop);
            refused = refused || !signIn;
        }
    } catch (...) {
        release();
        throw;
    }
    release();
    // Transferable means the provider's identity has no account to sign in to yet; the sign-up
    // takes over that verification through "transfer", so the result is a SignUpAttempt instead.
    if (signIn->status != auth_status::kComplete && signIn->firstFactorStatus == auth_status::kTransferable) {
        return fapi::parseSignUp(call("POST", "/v1/client/sign_ups", {{"transfer", "true"}}, stop));
    }
    return *signIn;
}

}  // namespace parlendo
