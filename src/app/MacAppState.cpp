#include "app/MacAppState.h"

#include <utility>

#include "app/workflow/BuiltInWorkflowHooks.h"
#include "platform/AppInfo.h"
#include "storage/SharedStorage.h"
#include "support/Executor.h"

namespace parlendo {

MacAppState::MacAppState(Dependencies dependencies)
    : main_(dependencies.mainExecutor),
      storage_(dependencies.storage),
      log_(dependencies.log),
      notifications_(dependencies.notifications),
      clock_(dependencies.clock),
      ownBundleId_(dependencies.appInfo.bundleIdentifier()),
      clipboardWrites_(
          PasteQueue::create(main_, std::move(dependencies.clipboard), std::move(dependencies.keys))),
      accessibility_(std::move(dependencies.accessibility)),
      frontApps_(std::move(dependencies.frontApps)),
      keyboardFocus_(std::move(dependencies.keyboardFocus)),
      hudController_(std::move(dependencies.hudController)),
      pipeline_(std::move(dependencies.pipeline)),
      keptRecordingStore_(dependencies.keptRecordings),
      accountSettings_(dependencies.accountSettings),
      hooks_([this] { return makeWorkflowSnapshot(); }) {}

std::shared_ptr<MacAppState> MacAppState::create(Dependencies dependencies) {
    std::shared_ptr<MacAppState> state(new MacAppState(std::move(dependencies)));
    state->start();
    return state;
}

MacAppState::~MacAppState() {
    if (authObserver_) notifications_.removeObserver(*authObserver_);
    if (historySaveObserver_) notifications_.removeObserver(*historySaveObserver_);
    if (historyOpenObserver_) notifications_.removeObserver(*historyOpenObserver_);
}

void MacAppState::start() {
    // Set before anything can start a dictation, so that no report of the first one is lost.
    if (pipeline_) pipeline_->setDelegate(weak_from_this());
    installWorkspaceObserver();
    refreshTargetApp();
    registerDefaultWorkflowHooks();

    std::weak_ptr<MacAppState> weak = weak_from_this();
    // Before the first read, so that it cannot miss the journal's end.
    historyOpenObserver_ = notifications_.addObserver(std::string(SharedStorage::kHistoryDidOpen), main_, [weak] {
        const auto self = weak.lock();
        if (self && self->historyAsSaved_) self->reloadHistory();
    });
    main_.post([weak] {
        const auto self = weak.lock();
        if (!self) return;
        // A large journal would otherwise hold up the window's first frame.
        self->showOpeningHistory();
        // Recordings a failure kept before the program ended are offered again.
        self->reloadKeptRecordings();
        // A custom format's identifier names no structure and leaves the current one.
        if (const auto structure = Structure::fromRawValue(self->storage_.effectiveDefaultFormatId())) {
            self->currentStructure = *structure;
        }
    });
    // Read at once: a window shown before a posted read would take a signed-in user for signed out
    // and ask for the sign-in sheet, which then never closes.
    refreshSignInState();
    authObserver_ =
        notifications_.addObserver(std::string(SharedStorage::kAuthStateDidChange), main_, [weak] {
            if (const auto self = weak.lock()) self->refreshSignInState();
        });
    historySaveObserver_ =
        notifications_.addObserver(std::string(SharedStorage::kHistorySaveStatusDidChange), main_, [weak] {
            if (const auto self = weak.lock()) self->refreshHistorySaveNotice();
        });
}

void MacAppState::refreshHistorySaveNotice() {
    const std::optional<std::string> problem = storage_.historySaveProblem();
    if (problem) {
        historySaveNotice = HistorySaveNotice{*problem, true};
    } else if (historySaveNotice.get().isProblem) {
        historySaveNotice = HistorySaveNotice{kHistorySavedAgain, false};
    } else if (const std::optional<std::filesystem::path> copy = storage_.takeHistoryDamagedCopy()) {
        historySaveNotice = HistorySaveNotice{damagedHistoryNotice(*copy), false};
    }
}

std::string MacAppState::damagedHistoryNotice(const std::filesystem::path& copy) {
    return "The clip history file was damaged; your clips are saved in a new one. The damaged file is kept as " +
           copy.string() + ".";
}

void MacAppState::registerDefaultWorkflowHooks() {
    for (auto& hook : makeBuiltInWorkflowHooks(storage_, log_)) registerWorkflowHook(std::move(hook));
}

void MacAppState::registerWorkflowHook(std::shared_ptr<WorkflowHook> hook) {
    hooks_.registerWorkflowHook(std::move(hook));
}

void MacAppState::refreshSignInState() {
    // Only the user identifier counts; the enabled flag is not consulted.
    isSignedIn = storage_.loadAuthState().userId.has_value();
}

void MacAppState::setDefaultStructure(Structure structure) {
    if (storage_.pickDefaultFormatId(structure.rawValue()) && accountSettings_)
        accountSettings_->uploadPickedSettings("default_structure_picked");
}

}  // namespace parlendo
