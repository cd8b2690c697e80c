#include "AppEnvironment.h"


// Widgets before Xlib, whose macros (None, Bool, ...) break Qt's headers.
#include "views/SettingsSheetPresenter.h"
#include "views/SettingsSheetView.h"

#include <cstdlib>
#include <stdexcept>
#include <sstream>
#include <iostream>

#include "app/DictationPipeline.h"
#include "app/MacAppState.h"
#include "app/TranscriptNormalizer.h"
#include "pipeline/AudioCaptureService.h"
#include "pipeline/HybridTranscriptionService.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/ModuleEntry.h"
#include "platform/linux/SystemSecretStore.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11AppIdentifier.h"
#include "platform/linux/X11Display.h"
#include "platform/linux/X11FrontAppProvider.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11SelectionReader.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtKeyboardFocus.h"
#include "realtime/RealtimeDictationV2Client.h"
#include "shell/QtHUDController.h"
#include "shell/QuitSignals.h"
#include "views/AuthenticationGateView.h"
#include "views/MainContentView.h"
#include "views/SignInSheetView.h"

namespace parlendo {
namespace {

std::filesystem::path defaultsFolder(const AppPaths& paths) {
    return paths.defaults.value_or(std::filesystem::temp_directory_path() / "parlendo");
}

std::filesystem::path supportFolder(const AppPaths& paths) {
    return paths.applicationSupport.value_or(std::filesystem::temp_directory_path());
}

// Beside the clip history; without an Application Support folder, beside the settings.
std::filesystem::path accountCacheFile(const AppPaths& paths) {
    if (!paths.applicationSupport) return defaultsFolder(paths) / "account_cache.plist";
    return *paths.applicationSupport / SharedStorage::kContainerName / "account_cache.plist";
}

// Hands a start's "parlendo://" address to the waiting browser sign-in, if any.
class CallbackInboxSink final : public UrlHandoffSink {
  public:
    explicit CallbackInboxSink(CallbackInbox& inbox) : inbox_(inbox) {}
    void receiveUrl(const std::string& url) override {
        if (!inbox_.deliver(url)) std::cerr << "[Auth] No sign-in was waiting for " << url.substr(0, url.find('?')) << "\n";
    }

  private:
    CallbackInbox& inbox_;
};

// The installed desktop entries, for naming the application behind a window.
std::shared_ptr<DesktopEntries> desktopEntries(const AppPaths& paths) {
    std::vector<std::filesystem::path> folders;
    if (paths.applicationSupport) folders.push_back(*paths.applicationSupport / "applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream dirs((dataDirs && *dataDirs) ? dataDirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty()) folders.push_back(std::filesystem::path(dir) / "applications");
    }
    const char* language = std::getenv("LANG");
    return std::make_shared<DesktopEntries>(std::move(folders), language ? language : "");
}

std::unique_ptr<X11Display> openDisplay() { return X11Display::open(); }

std::optional<std::filesystem::path> keptRecordingsFolder(const SharedStorage& storage) {
    if (!storage.containerURL()) return std::nullopt;
    return *storage.containerURL() / "Recordings";
}

QtClipboard::ForeignText foreignClipboardText(const std::shared_ptr<X11Display>& display) {
    if (!display) return {};
    return [reader = std::make_shared<X11SelectionReader>(display)] { return reader->clipboardText(); };
}

// The program the autostart entry starts: this very executable. Empty when the kernel does not
// say, and switching launch at login on then reports why.
std::filesystem::path ownExecutable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// A dictation waits this long for the sound system, as long as for PortAudio's start within it.
constexpr std::chrono::seconds kSoundSystemWait{5};
constexpr std::chrono::seconds kFirstDeliveryWarmUp{1};

// Once its requests are cut a dictation ends in milliseconds; keeping a long recording writes up to
// 115 MB.
constexpr std::chrono::seconds kPipelineQuitWait{10};

// Longer than the session bus's own 25 s for one call: a keyring that answers at all is waited for.
constexpr std::chrono::seconds kSecretStoreWait{30};

// As long as for the keyring, which a request often needs first.
constexpr std::chrono::seconds kHttpLibraryWait{30};

// What an entry of the HTTP module (services/curl/HttpModule.cpp) opens: libcurl, set up for the
// process, or the WebSockets.
template <typename Opened>
std::unique_ptr<Opened> openFromHttpModule(const char* entry) {
    std::string problem;
    const auto open = reinterpret_cast<Opened* (*)()>(moduleEntry("libparlendo-http.so", entry, problem));
    if (open == nullptr) throw std::runtime_error("the module cannot be loaded: " + problem);
    return std::unique_ptr<Opened>(open());
}

std::unique_ptr<HttpLibrary> openHttpModule() {
    return openFromHttpModule<HttpLibrary>("parlendo_open_http");
}

std::unique_ptr<WebSocketClient> openWebSocketsOfHttpModule() {
    return openFromHttpModule<WebSocketClient>("parlendo_open_websockets");
}

}  // namespace

AppEnvironment::AppEnvironment(AppInfo appInfo, AppPaths paths, std::shared_ptr<X11Display> display)
    : appInfo_(std::move(appInfo)),
      paths_(std::move(paths)),
      bundleId_(appInfo_.bundleIdentifier()),
      defaults_(defaultsFolder(paths_) / (bundleId_.value_or("com.tessaro.parlendo") + ".plist"), clock_),
      suite_(defaultsFolder(paths_) / (std::string(ProxyConfig::kSuiteName) + ".plist"), clock_),
      // Rewritten after every dictation and upload (hundreds of KB): saved off the caller's thread.
      accountCache_(accountCacheFile(paths_), clock_, PlistUserDefaults::Saving::onWriterThread),
      log_(defaults_, clock_, paths_.applicationSupport, bundleId_),
      storage_(defaults_, paths_.applicationSupport, notifications_, clock_, log_, &accountCache_),
      keptRecordings_(keptRecordingsFolder(storage_), log_),
      secrets_(std::make_unique<BackgroundSecretStore>(
          [folder = supportFolder(paths_) / "Parlendo", this] {
              return openSystemSecretStore(folder, clock_);
          },
          kSecretStoreWait, std::cerr)),
      keychain_(*secrets_),
      deviceTokens_(keychain_),
      proxyConfig_(&suite_),
      http_(openHttpModule, kHttpLibraryWait, std::cerr),
      transport_(http_.makeTransport({})),
      accountTransport_(http_.makeTransport(AccountAPIClient::kTransportLimits)),
      webSockets_(openWebSocketsOfHttpModule),
      clerk_(*transport_, *secrets_, urlOpener_, main_, clock_),
      proxy_(*transport_, proxyConfig_, deviceTokens_, storage_, clerk_, appInfo_, log_, clock_),
      accountApi_({*accountTransport_, proxyConfig_, deviceTokens_, storage_, clerk_, appInfo_, clock_}),
      sound_(processEnvironment, kSoundSystemWait),
      display_(display ? std::move(display) : openDisplay()),
      accessibility_(std::make_shared<X11AccessibilityTrust>(display_)),
      autostart_(xdgAutostartFolder(paths_), ownExecutable()),
      soundSettings_(processEnvironment),
      hotkeyBackend_(openDisplay()),
      hotkey_(hotkeyBackend_, std::cout),
      statusItem_(quitProgram),
      instance_(main_),
      urlSink_(std::make_unique<CallbackInboxSink>(clerk_)) {
    // A defaults file that was damaged or could not be read was told on the console; the log
    // keeps it too.
    for (const PlistUserDefaults* domain : {&defaults_, &suite_, &accountCache_}) {
        if (const auto& problem = domain->loadProblem()) {
            log_.log("defaults.loadFailed", PipelineLogLevel::warning, "persistence", std::nullopt, *problem, {});
        }
    }
    accountSync_ = AccountSyncService::create({accountApi_, storage_, log_, clock_, tasks_, main_});
    gate_ = std::make_shared<AppAuthenticationGate>(clerk_, appInfo_, storage_, *accountSync_, tasks_, main_);
    auto orchestrator = std::make_shared<HybridTranscriptionService>(
        proxy_, storage_, log_, clock_, bundleId_,
        std::make_unique<AudioCaptureService>(sound_, log_, bundleId_),
        std::make_unique<RealtimeDictationV2Client>(proxy_, proxyConfig_, log_, webSockets_));
    pipeline_ = Pipeline::create({
        .hybridService = std::move(orchestrator),
        .storage = storage_,
        .log = log_,
        .clock = clock_,
        .tasks = tasks_,
        .mainExecutor = main_,
        .bundleIdentifier = bundleId_,
        .historySink = accountSync_,
        .soundSettings = &soundSettings_,
        .keptRecordings = &keptRecordings_,
    });

    const RunningApplication self{bundleId_, std::string("Parlendo")};
    auto identifier = std::make_shared<const X11AppIdentifier>(self, desktopEntries(paths_));
    frontApps_ = std::make_shared<X11FrontAppProvider>(display_, main_, identifier);
    appState_ = MacAppState::create({
        main_, storage_, log_, notifications_, clock_, appInfo_,
        std::make_shared<QtClipboard>(foreignClipboardText(display_)),
        std::make_shared<X11KeySynthesizer>(display_),
        accessibility_,
        frontApps_,
        std::make_shared<QtKeyboardFocus>(),
        std::make_unique<QtHUDController>(),
        makeDictationPipeline(pipeline_),
        &keptRecordings_,
        accountSync_.get(),
    });
    tokenWarmer_ = std::make_unique<SessionTokenWarmer>(
        clerk_, appState_->isRecording, main_,
        [this](std::function<void()> job) { tasks_.start([job = std::move(job)](std::stop_token) { job(); }); },
        clock_);

    // Each presentation of the sign-in sheet starts from a fresh account sheet.
    auto makeSignInSheet = [this](std::function<void()> close) -> QWidget* {
        return new SignInSheetView(std::make_unique<SignInSheet>(
            SignInSheet::Dependencies{{clerk_, appInfo_, storage_, *accountSync_, tasks_, main_, clock_},
                                      notifications_,
                                      *gate_},
            std::move(close)));
    };
    mainWindow_ = std::make_unique<QtMainWindowController>(appState_, [this, makeSignInSheet](MacAppState& state) -> QWidget* {
        return new AuthenticationGateView(gate_, new MainContentView(state, clock_, makeSignInSheet));
    });

    // Each opening of the settings sheet starts from fresh state.
    auto makeSettingsSheet = [this, makeSignInSheet](QWidget* parent) -> QDialog* {
        return new SettingsSheetView(
            std::make_unique<SettingsSheet>(SettingsSheet::Dependencies{
                storage_, notifications_, clerk_, autostart_, appInfo_,
                {sound_, *accessibility_, soundSettings_, tasks_, main_}, main_, std::cout,
                appState_->hotkey.get().keyCap()}),
            makeSignInSheet, parent);
    };
    settingsSheets_ = std::make_unique<SettingsSheetPresenter>(
        *appState_, [this] { return mainWindow_->window(); }, makeSettingsSheet);

    if (hotkeyBackend_.fd() >= 0) {
        hotkeyNotifier_ = std::make_unique<QSocketNotifier>(hotkeyBackend_.fd(), QSocketNotifier::Read);
        QObject::connect(hotkeyNotifier_.get(), &QSocketNotifier::activated,
                         [this] { hotkeyBackend_.dispatchPending(); });
    }

    delegate_ = std::make_shared<AppDelegate>(AppDelegate::Dependencies{
        .mainExecutor = main_,
        .appState = appState_,
        .statusItemController = statusItem_,
        .mainWindowController = *mainWindow_,
        .hotkey = hotkey_,
        .console = std::cout,
        .accountSync = accountSync_.get(),
        .configureSignIn = [gate = gate_] { gate->configureAtLaunch(); },
    });
}

AppEnvironment::~AppEnvironment() {
    // A start from now on runs as the first instance instead of handing its request to a program
    // on its way out.
    instance_.stopListening();
    // The dictation ends first, before anything it uses goes: it reports to nothing from now on,
    // and what it has not put in the history yet is kept as a recording, offered at the next
    // start. A worker waiting for the main thread (a report, a paste) goes on without it.
    pipeline_->shutDown();
    main_.close();
    // Every request still on its way ends now: a worker waiting on a server that does not answer
    // (a session token has no stop of its own) would otherwise hold the joins below for minutes.
    transport_->shutDown();
    accountTransport_->shutDown();
    if (!pipeline_->waitForShutDown(kPipelineQuitWait)) {
        // Still under way, it would outlive what it uses. Everything the user made is on the disk
        // at each step (the journal, the kept recording's atomic files), as for a kill.
        std::cerr << "parlendo: the dictation did not end within " << kPipelineQuitWait.count()
                  << " s of the quit; ending without it\n";
        std::_Exit(0);
    }
    // The hotkey stops next, so no press reaches a state that is going away.
    hotkey_.unregisterAll();
    hotkeyNotifier_.reset();
    delegate_.reset();
    settingsSheets_.reset();
    mainWindow_.reset();
    // On the main thread: the pipeline holds it no more.
    appState_.reset();
    // Every worker ends before the gate, the synchronisation, the clients and the main executor
    // they report to.
    tasks_.shutdown();
}

bool AppEnvironment::launch(const QString& socketPath) {
    if (!socketPath.isEmpty() &&
        !instance_.listen(socketPath, [this](const InstanceRequest& request) { handle(request); })) {
        return false;
    }
    delegate_->finishLaunching();
    // After the window, which needs none of them: the keyring's D-Bus connection and encrypted
    // session, libcurl with the libraries behind it, and the sound libraries, with PortAudio's device
    // probe where no sound server runs (a hundred milliseconds and more of loading sound plugins).
    // Whatever needs one meanwhile waits for it; the sign-in client's loads, which begin as the
    // window shows, open the keyring and the HTTP library themselves. The clean-up patterns of the
    // finished text are compiled meanwhile too. All begin from a task: making their threads here
    // would wait for the libraries the first of them loads.
    tasks_.start([this](const std::stop_token&) {
        secrets_->open();
        http_.start();
        sound_.start();
        TranscriptNormalizer::prepare();
    });
    // The first delivery would otherwise also ask the X server whether it can synthesise keys, for
    // the keyboard's map and for the names the front application is read by, each a round trip:
    // asked once the window has been up a moment. What it learns is kept for the connection's life.
    main_.postAfter(kFirstDeliveryWarmUp, [this] {
        accessibility_->isTrusted();
        frontApps_->frontmostApplication();
    });
    return true;
}

void AppEnvironment::handle(const InstanceRequest& request) {
    if (!request.url) {
        delegate_->handleReopen();
        return;
    }
    if (urlSink_) urlSink_->receiveUrl(*request.url);
}

}  // namespace parlendo
