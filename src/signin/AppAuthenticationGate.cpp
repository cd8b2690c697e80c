/*
 * Takes the sign-in client from configured to loaded and mirrors its user into shared storage. An
 * appearance starts the load without waiting for it, subscribes to client changes and stores the
 * current user at once; a later change of user stores again. A load is two background calls
 * sharing one round, and each reports into its own slot and then runs the same finishing step.
 */
#include "signin/AppAuthenticationGate.h"

#include <vector>

#include "platform/InfoPlistString.h"
#include "signin/BackgroundCall.h"

namespace parlendo {

// The two concurrent loads of one configure-and-load call. The environment is awaited first; when
// it fails, the client load is cancelled and its end awaited before the round finishes.
struct AppAuthenticationGate::LoadRound {
    std::vector<std::function<void()>> done;
    TaskHandle clientLoad;
    // Empty while the call is still running, false once it threw; finishLoad depends on telling
    // these two apart.
    std::optional<bool> environmentSucceeded;
    std::optional<bool> clientSucceeded;
};

AppAuthenticationGate::AppAuthenticationGate(AuthClient& client, const AppInfo& appInfo,
                                             SharedStorage& storage, AccountBootstrapRefresher& refresher,
                                             TaskRunner& runner, MainExecutor& main)
    : client_(client),
      appInfo_(appInfo),
      storage_(storage),
      refresher_(refresher),
      runner_(runner),
      main_(main) {}

bool AppAuthenticationGate::hasPublishableKey() const {
    return infoPlistString(appInfo_, kPublishableKeyInfoPlistKey).has_value();
}

void AppAuthenticationGate::configureAtLaunch() {
    if (clerkConfigured_) return;
    if (const std::optional<std::string> key = infoPlistString(appInfo_, kPublishableKeyInfoPlistKey)) {
        client_.configure(*key, ClerkOptions{});
        // Set only when a key was found, so without one each later call looks again.
        clerkConfigured_ = true;
    }
}

void AppAuthenticationGate::appear() {
    if (!hasPublishableKey()) {
        storage_.saveAuthState(false, std::nullopt);
        return;
    }
    configureAndLoadClerkIfNeeded();
    // Subscribing once keeps repeated appearances from adding handlers.
    if (!userWatch_) {
        userWatch_ = client_.observe([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->userMayHaveChanged();
        });
    }
    // Runs even when the user is unchanged: with nobody signed in, syncedUserId_ is empty from the
    // start, and userMayHaveChanged alone would see no difference and store nothing.
    syncAuthState();
}

void AppAuthenticationGate::appearOnNextTurn() {
    main_.post([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->appear();
    });
}

// The signal also fires for environment changes, so identifiers are compared: "a" to "a" does
// nothing, while "a" to "b" or to nobody syncs.
void AppAuthenticationGate::userMayHaveChanged() {
    if (currentUserId() != syncedUserId_) syncAuthState();
}

std::optional<std::string> AppAuthenticationGate::currentUserId() const {
    if (std::optional<AuthUser> user = client_.currentUser()) return user->id;
    return std::nullopt;
}

void AppAuthenticationGate::configureAndLoadClerkIfNeeded(std::function<void()> done) {
    // Holds done by reference, so it may be used only on the paths that return before done is
    // moved into a round. On those paths done runs before this call returns.
    const auto finish = [&done] {
        if (done) done();
    };
    configureAtLaunch();
    if (!clerkConfigured_) return finish();
    if (clerkLoaded_ || client_.isLoaded()) {
        clerkLoaded_ = true;
        return finish();
    }
    // The gate and the sign-in sheet both ask as the window comes up: one load serves both.
    if (loading_) {
        if (done) loading_->done.push_back(std::move(done));
        return;
    }
    auto round = std::make_shared<LoadRound>();
    if (done) round->done.push_back(std::move(done));
    loading_ = round;
    const std::weak_ptr<AppAuthenticationGate> weak = weak_from_this();
    AuthClient& client = client_;
    // Holding the round keeps the slot reference valid even when the gate is gone; the result is
    // then recorded, but the waiting callbacks do not run.
    const auto report = [weak, round](std::optional<bool>& slot, const Outcome<bool>& outcome) {
        slot = !outcome.error;
        if (auto self = weak.lock()) self->finishLoad(round);
    };
    runInBackground<bool>(
        runner_, main_,
        [&client](std::stop_token stop) {
            client.refreshEnvironment(stop);
            return true;
        },
        [report, round](Outcome<bool> outcome) { report(round->environmentSucceeded, outcome); });
    round->clientLoad = runInBackground<bool>(
        runner_, main_,
        [&client](std::stop_token stop) {
            client.refreshClient(stop);
            return true;
        },
        [report, round](Outcome<bool> outcome) { report(round->clientSucceeded, outcome); });
}

// Runs after each report. If the client reports first, the first check returns and the
// environment's report finishes the round. If the environment fails first, the client load is
// cancelled and the round waits for the client's own report.
void AppAuthenticationGate::finishLoad(const std::shared_ptr<LoadRound>& round) {
    if (!round->environmentSucceeded) return;  // the environment is awaited first
    if (!*round->environmentSucceeded && !round->clientSucceeded) round->clientLoad.cancel();
    if (!round->clientSucceeded) return;
    if (*round->environmentSucceeded && *round->clientSucceeded) {
        clerkLoaded_ = true;
    } else {
        // The error is dropped: no message, no log entry; the next appearance tries again.
        clerkLoaded_ = clerkLoaded_ || client_.isLoaded();
    }
    // Cleared before the callbacks run, so that one asking for another load starts a new round
    // instead of joining this finished one.
    if (loading_ == round) loading_.reset();
    for (const auto& done : std::exchange(round->done, {})) done();
}

void AppAuthenticationGate::syncAuthState() {
    // The user this run is for; a later change of it runs the sync again.
    syncedUserId_ = currentUserId();
    if (!syncedUserId_) {
        storage_.clearAccountCaches();
        // True with no user means that sign-in exists but nobody is signed in, unlike the false
        // stored when there is no key.
        storage_.saveAuthState(true, currentUserId());
    } else {
        storage_.saveAuthState(true, currentUserId());
    }
    if (client_.currentUser()) refresher_.refreshBootstrapIfSignedIn(std::string(kAuthStateChangedReason));
}

}  // namespace parlendo
