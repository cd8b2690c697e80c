#pragma once

#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "app/HotkeyStatus.h"
#include "platform/AppInfo.h"
#include "platform/LaunchAtLogin.h"
#include "signin/AuthClient.h"
#include "storage/SharedStorage.h"
#include "support/NotificationCenter.h"
#include "views/model/PermissionsCard.h"
#include "views/model/SnippetPackEditor.h"

namespace parlendo {

struct SettingsSheetState {
    bool launchAtLogin = false;  // never read from the registration: the sheet always opens off
    bool userIsSignedIn = false;
    bool showAccountSheet = false;
    bool operator==(const SettingsSheetState&) const = default;
};

// The settings sheet without its widgets, made afresh for every presentation: the Account card's
// row, the launch-at-login switch, the fixed texts of the Hotkeys and About cards, and the two
// cards it hosts (snippet packs, permissions).
//
// Main thread only.
class SettingsSheet {
  public:
    struct Dependencies {
        SharedStorage& storage;
        NotificationCenter& notifications;
        AuthClient& client;
        LaunchAtLogin& launchAtLogin;
        const AppInfo& appInfo;
        PermissionsCard::Dependencies permissions;
        MainExecutor& main;
        std::ostream& console;  // where the launch-at-login error line goes (standard output)
        std::string hotkeyKeys = HotkeyStatus::kPrimaryKeys;  // the Hotkeys card's key cap
    };

    static constexpr std::string_view kTitle = "Settings";
    static constexpr std::string_view kCloseSymbol = "xmark.circle.fill";
    static constexpr std::array<std::string_view, 6> kSectionTitles{"Account",       "General",     "Hotkeys",
                                                                    "Snippet Packs", "Permissions", "About"};
    static constexpr std::string_view kSignedIn = "Signed in";
    static constexpr std::string_view kNotSignedIn = "Not signed in";
    static constexpr std::string_view kManage = "Manage";
    static constexpr std::string_view kSignIn = "Sign In";
    static constexpr std::string_view kFallbackAccountLabel = "Parlendo account";
    static constexpr std::string_view kLaunchAtLoginTitle = "Launch at login";
    static constexpr std::string_view kLaunchAtLoginDescription =
        "Start Parlendo automatically when you log in";
    static constexpr std::string_view kHotkeyTitle = "Record";
    static constexpr std::string_view kHotkeyDescription =
        "Press and hold in Push-To-Talk mode; tap in Toggle mode";
    static constexpr std::string_view kLaunchAtLoginErrorPrefix = "[Settings] Launch at login error: ";

    explicit SettingsSheet(Dependencies dependencies);
    ~SettingsSheet();
    SettingsSheet(const SettingsSheet&) = delete;
    SettingsSheet& operator=(const SettingsSheet&) = delete;

    // Subscribers also hear when the sign-in client's user changes (the account label reads it).
    const Published<SettingsSheetState>& state() const { return state_; }
    [[nodiscard]] Published<SettingsSheetState>::Subscription subscribe(
        Published<SettingsSheetState>::Handler handler) {
        return state_.subscribe(std::move(handler));
    }
    SnippetPackEditor& snippets() { return snippets_; }
    PermissionsCard& permissions() { return permissions_; }

    // A section's heading as shown: the title upper-cased.
    static std::string sectionHeading(std::string_view title);
    // "Version X (Y)", when both Info.plist values are text.
    static std::optional<std::string> versionLine(const AppInfo& appInfo);
    std::optional<std::string> versionLine() const { return versionLine(deps_.appInfo); }
    // The Hotkeys card's key cap: the combination in use, named as everywhere else.
    const std::string& hotkeyKeys() const { return deps_.hotkeyKeys; }

    // The sheet came on screen: the microphone status, the first snippet load, the sign-in state.
    void appear();
    // The program became the active one again.
    void applicationDidBecomeActive();
    void refreshSignInState();
    // Under "Signed in": the client user's primary e-mail address, else the stored user
    // identifier, else "Parlendo account".
    std::string accountLabel() const;

    // The switch was turned by the user. A failure prints one console line and turns the switch
    // back without asking for the opposite change.
    void setLaunchAtLogin(bool enabled);

    // "Sign In" and "Manage" open the sign-in sheet; it reports its closing here.
    void openAccountSheet();
    void accountSheetClosed();

  private:
    template <typename Change>
    void update(Change&& change) {
        SettingsSheetState next = state_.get();
        change(next);
        state_.set(std::move(next));
    }

    Dependencies deps_;
    Published<SettingsSheetState> state_;
    SnippetPackEditor snippets_;
    PermissionsCard permissions_;
    NotificationCenter::Token authObserver_;
    ChangeSignal::Subscription clientWatch_;
};

}  // namespace parlendo
