#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <optional>
#include <string>

#include "account/AccountAPIClient.h"
#include "account/AccountSyncService.h"
#include "diagnostics/PipelineLog.h"
#include "pipeline/KeptRecordingStore.h"
#include "pipeline/Pipeline.h"
#include "platform/AppInfo.h"
#include "platform/AppPaths.h"
#include "platform/BackgroundSecretStore.h"
#include "platform/linux/DesktopSoundSettings.h"
#include "platform/linux/LoadedSoundSystem.h"
#include "platform/linux/PlistUserDefaults.h"
#include "platform/linux/X11HotkeyBackend.h"
#include "platform/linux/XdgAutostart.h"
#include "platform/linux/XdgUrlOpener.h"
#include "services/LoadedHttpLibrary.h"
#include "services/LoadedWebSocketClient.h"
#include "services/ProxyClient.h"
#include "services/ProxyConfig.h"
#include "shell/AppDelegate.h"
#include "shell/GlobalHotkey.h"
#include "shell/QtMainExecutor.h"
#include "shell/QtMainWindowController.h"
#include "shell/QtStatusItemController.h"
#include "shell/SingleInstance.h"
#include "shell/UrlHandoffSink.h"
#include "signin/AppAuthenticationGate.h"
#include "signin/ClerkClient.h"
#include "signin/SessionTokenWarmer.h"
#include "storage/DeviceTokenSource.h"
#include "storage/KeychainManager.h"
#include "storage/SharedStorage.h"
#include "support/Clock.h"
#include "support/NotificationCenter.h"
#include "support/TaskRunner.h"

namespace parlendo {

class MacAppState;
class SecretStore;
class SettingsSheetPresenter;
class X11AccessibilityTrust;
class X11Display;
class X11FrontAppProvider;

// Builds every long-lived object of the program once, in dependency order, with the Linux
// implementations; members are destroyed in reverse. Main thread; after QApplication.
class AppEnvironment {
  public:
    // display: the connection to the X server the program's own requests use; opened here when null.
    AppEnvironment(AppInfo appInfo, AppPaths paths, std::shared_ptr<X11Display> display);
    ~AppEnvironment();
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    // Starts listening for later starts (unless socketPath is empty), then runs the launch
    // routine. False when another instance already owns this profile's socket.
    bool launch(const QString& socketPath);
    void handle(const InstanceRequest& request);

    MacAppState& appState() { return *appState_; }

  private:
    AppInfo appInfo_;
    AppPaths paths_;
    SystemClock clock_;
    QtMainExecutor main_;
    std::optional<std::string> bundleId_;
    PlistUserDefaults defaults_;
    PlistUserDefaults suite_;
    // The account cache and the upload queue, beside the clip history rather than in the settings.
    PlistUserDefaults accountCache_;
    NotificationCenter notifications_;
    PipelineLog log_;
    SharedStorage storage_;
    // The recordings of dictations that could not be transcribed, in the data folder.
    KeptRecordingStore keptRecordings_;
    // Opened once the window is up (or at its first use); its users wait for it.
    std::unique_ptr<BackgroundSecretStore> secrets_;
    KeychainManager keychain_;
    DeviceTokenSource deviceTokens_;
    XdgUrlOpener urlOpener_;
    ProxyConfig proxyConfig_;
    // Opened once the window is up; requests made meanwhile wait for it.
    LoadedHttpLibrary http_;
    // The dictation server's and the sign-in service's, and the account service's with its limits.
    std::unique_ptr<ClosableHttpTransport> transport_;
    std::unique_ptr<ClosableHttpTransport> accountTransport_;
    // The realtime client's, from the same module, opened at the first stream.
    LoadedWebSocketClient webSockets_;
    // The session's tokens for both servers, and the inbox of the browser's "parlendo://" return.
    ClerkClient clerk_;
    ProxyClient proxy_;
    AccountAPIClient accountApi_;
    // The microphone, loaded once the window is up.
    LoadedSoundSystem sound_;
    // Joined in the destructor before anything declared after it goes; the workers of the sign-in
    // client, the account synchronisation and the pipeline all run here.
    TaskRunner tasks_;
    std::shared_ptr<AccountSyncService> accountSync_;
    std::shared_ptr<AppAuthenticationGate> gate_;
    std::shared_ptr<Pipeline> pipeline_;
    std::shared_ptr<X11Display> display_;
    // Whether a paste can be synthesised: the delivery and the settings' Permissions card ask.
    std::shared_ptr<X11AccessibilityTrust> accessibility_;
    std::shared_ptr<X11FrontAppProvider> frontApps_;
    XdgAutostart autostart_;
    DesktopSoundSettings soundSettings_;
    std::shared_ptr<MacAppState> appState_;
    // Renews the session token while a recording runs, so that its stop does not wait for one.
    std::unique_ptr<SessionTokenWarmer> tokenWarmer_;
    X11HotkeyBackend hotkeyBackend_;
    std::unique_ptr<QSocketNotifier> hotkeyNotifier_;
    GlobalHotkey hotkey_;
    QtStatusItemController statusItem_;
    std::unique_ptr<QtMainWindowController> mainWindow_;
    // Opens a fresh settings sheet over the main window whenever the state asks for one.
    std::unique_ptr<SettingsSheetPresenter> settingsSheets_;
    std::shared_ptr<AppDelegate> delegate_;
    SingleInstance instance_;
    // Where a "parlendo://..." address a start was given goes: the sign-in client.
    std::unique_ptr<UrlHandoffSink> urlSink_;
};

}  // namespace parlendo
