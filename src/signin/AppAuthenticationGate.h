#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/AccountBootstrapRefresher.h"
#include "platform/AppInfo.h"
#include "platform/InfoPlistString.h"
#include "signin/AuthClient.h"
#include "storage/SharedStorage.h"
#include "support/Executor.h"
#include "support/TaskRunner.h"

namespace parlendo {

// The authentication gate around the main window's content, without its view: decides from the
// Info.plist whether sign-in exists at all, configures the sign-in client once per process, loads
// it once, and keeps the shared sign-in state following the client's user, asking the account
// synchronisation for a refresh whenever a user is there.
//
// Main thread only. Create with make_shared: the loads report back through weak references.
class AppAuthenticationGate : public std::enable_shared_from_this<AppAuthenticationGate> {
  public:
    static constexpr std::string_view kAuthStateChangedReason = "auth_state_changed";

    AppAuthenticationGate(AuthClient& client, const AppInfo& appInfo, SharedStorage& storage,
                          AccountBootstrapRefresher& refresher, TaskRunner& runner, MainExecutor& main);

    // The launch routine's step: configures the client when a key exists and nothing has yet.
    // It loads nothing.
    void configureAtLaunch();

    // The gate's body, each time it comes on screen. With a key: configures and loads the client if
    // needed, then mirrors its user now and whenever the user's identifier changes. Without one:
    // stores a disabled sign-in state and touches the client not at all.
    void appear();
    // appear() on the main executor's next turn, so that a window's show goes on to the screen
    // without waiting for its disk write.
    void appearOnNextTurn();

    // Configures (once) and loads (until a load has succeeded) the client. Failures are dropped
    // silently; the next call tries again. A call while a load is on its way joins that load
    // instead of starting another. done, when given, runs on the main thread at the end.
    void configureAndLoadClerkIfNeeded(std::function<void()> done = {});

    // Stores the client's user in the shared sign-in state and, when somebody is signed in, asks
    // for a bootstrap refresh; clears the cached account when nobody is.
    void syncAuthState();

    bool clerkConfigured() const { return clerkConfigured_; }
    bool clerkLoaded() const { return clerkLoaded_; }
    // Whether the Info.plist holds a usable publishable key; read afresh on every call.
    bool hasPublishableKey() const;

  private:
    struct LoadRound;
    void finishLoad(const std::shared_ptr<LoadRound>& round);
    std::optional<std::string> currentUserId() const;
    void userMayHaveChanged();

    AuthClient& client_;
    const AppInfo& appInfo_;
    SharedStorage& storage_;
    AccountBootstrapRefresher& refresher_;
    TaskRunner& runner_;
    MainExecutor& main_;

    bool clerkConfigured_ = false;
    bool clerkLoaded_ = false;
    std::shared_ptr<LoadRound> loading_;  // the load on its way, which later calls join
    ChangeSignal::Subscription userWatch_;
    std::optional<std::string> syncedUserId_;  // the user identifier the last sync ran for
};

}  // namespace parlendo
