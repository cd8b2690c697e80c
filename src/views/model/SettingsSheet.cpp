/*
 * Holds the settings sheet's own small state and ties together the snippet editor and the
 * permissions card it owns. Changes go through update, which edits a copy of the state and
 * publishes the result. Sign-in changes arrive two ways: a storage notification rereads the stored
 * user, and the client's signal makes subscribers read the account label again.
 */
#include "views/model/SettingsSheet.h"

#include <exception>

#include "support/Text.h"

namespace parlendo {

SettingsSheet::SettingsSheet(Dependencies dependencies)
    : deps_(dependencies),
      snippets_(dependencies.storage, dependencies.main),
      permissions_(dependencies.permissions) {
    // Posted from whichever thread saved the state; the observer runs on the main executor.
    authObserver_ = deps_.notifications.addObserver(std::string(SharedStorage::kAuthStateDidChange),
                                                    deps_.main, [this] { refreshSignInState(); });
    // The account label isn't part of the state, so the unchanged state is set again just to make
    // subscribers reread it.
    clientWatch_ = deps_.client.observe([this] { state_.set(state_.get()); });
}

SettingsSheet::~SettingsSheet() {
    // The observer captures this, so it must be removed before the sheet is gone.
    deps_.notifications.removeObserver(authObserver_);
}

std::string SettingsSheet::sectionHeading(std::string_view title) {
    return text::uppercased(title);
}

std::optional<std::string> SettingsSheet::versionLine(const AppInfo& appInfo) {
    const std::optional<std::string> shortVersion = appInfo.shortVersion();
    const std::optional<std::string> build = appInfo.buildVersion();
    if (!shortVersion || !build) return std::nullopt;
    return "Version " + *shortVersion + " (" + *build + ")";
}

void SettingsSheet::appear() {
    permissions_.refreshMicrophonePermission();
    // Once loaded, the packs are left alone here, as a new load would replace unsaved edits.
    if (!snippets_.state().get().hasLoadedSnippets) snippets_.loadSnippets();
    refreshSignInState();
}

void SettingsSheet::applicationDidBecomeActive() {
    permissions_.refreshMicrophonePermission();
}

void SettingsSheet::refreshSignInState() {
    // Whether a user identifier is stored; whether sign-in is enabled is not asked here.
    const bool signedIn = deps_.storage.loadAuthState().userId.has_value();
    update([&](SettingsSheetState& s) { s.userIsSignedIn = signedIn; });
}

std::string SettingsSheet::accountLabel() const {
    if (const std::optional<AuthUser> user = deps_.client.currentUser()) {
        // A client user without a primary address falls through to the stored identifier.
        if (user->primaryEmailAddress) return *user->primaryEmailAddress;
    }
    if (std::optional<std::string> stored = deps_.storage.loadAuthState().userId) return *stored;
    return std::string(kFallbackAccountLabel);
}

void SettingsSheet::setLaunchAtLogin(bool enabled) {
    // The switch moves before the system is asked. If registering throws, it goes from on back to
    // off, and subscribers see both steps.
    update([&](SettingsSheetState& s) { s.launchAtLogin = enabled; });
    try {
        if (enabled) {
            deps_.launchAtLogin.registerAtLogin();
        } else {
            deps_.launchAtLogin.unregisterAtLogin();
        }
    } catch (const std::exception& e) {
        deps_.console << kLaunchAtLoginErrorPrefix << e.what() << std::endl;
        // Only the switch turns back: asking for the opposite change could fail in turn and
        // make the switch flip back and forth.
        update([&](SettingsSheetState& s) { s.launchAtLogin = !enabled; });
    }
}

void SettingsSheet::openAccountSheet() {
    update([](SettingsSheetState& s) { s.showAccountSheet = true; });
}

void SettingsSheet::accountSheetClosed() {
    update([](SettingsSheetState& s) { s.showAccountSheet = false; });
}

}  // namespace parlendo
