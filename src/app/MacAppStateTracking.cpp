#include "app/MacAppState.h"

#include <algorithm>

#include "storage/SharedStorage.h"
#include "support/Executor.h"

namespace parlendo {

bool MacAppState::isThisProgram(const std::optional<std::string>& bundleId) const {
    return bundleId == ownBundleId_;
}

void MacAppState::installWorkspaceObserver() {
    std::weak_ptr<MacAppState> weak = weak_from_this();
    workspaceObserver_ = frontApps_->observeActivations([this, weak](const RunningApplication& app) {
        main_.post([weak, app] {
            if (const auto self = weak.lock()) self->recordExternalApp(app);
        });
    });
}

void MacAppState::recordExternalApp(const RunningApplication& app) {
    if (isThisProgram(app.bundleIdentifier)) return;
    lastExternalBundleId_ = app.bundleIdentifier;
    lastExternalAppName_ = app.localizedName;
    targetAppBundleId = app.bundleIdentifier;
    targetAppName = app.localizedName.value_or(std::string(kUnknownAppName));
}

void MacAppState::refreshTargetApp() {
    const auto front = frontApps_->frontmostApplication();
    if (front && !isThisProgram(front->bundleIdentifier)) {
        recordExternalApp(*front);
        return;
    }
    // While this program is in front, the target stays the last other application.
    if (lastExternalAppName_) {
        targetAppName = *lastExternalAppName_;
        targetAppBundleId = lastExternalBundleId_;
    }
}

namespace {

std::vector<TranscriptionEntry> readHistory(SharedStorage& storage) {
    try {
        return storage.loadHistory();
    } catch (const std::exception&) {
        // A missing, unreadable or undecodable file shows as an empty history.
        return {};
    }
}

}  // namespace

void MacAppState::reloadHistory() {
    historyAsSaved_ = false;
    history = readHistory(storage_);
}

void MacAppState::showOpeningHistory() {
    SharedStorage::LoadedHistory loaded;
    try {
        loaded = storage_.loadHistoryAtOnce();
    } catch (const std::exception&) {
        // As readHistory: an empty history.
    }
    historyAsSaved_ = !loaded.complete;
    history = std::move(loaded.entries);
}

void MacAppState::showSavedClip(const std::optional<TranscriptionEntry>& saved) {
    std::vector<TranscriptionEntry> entries = readHistory(storage_);
    const std::vector<TranscriptionEntry>& shown = history.get();
    // Mostly what is shown with the new clip in front (and the oldest gone past the limit): then
    // the views add its card instead of building the list again. A change from outside, or a clip
    // the storage did not take, makes it a whole new list.
    const bool inFront = saved && !entries.empty() && entries.front() == *saved &&
                         entries.size() - 1 <= shown.size() &&
                         std::equal(entries.begin() + 1, entries.end(), shown.begin());
    historyEdit_ = inFront ? HistoryEdit{1, shown.size() - (entries.size() - 1), false} : HistoryEdit{};
    historyAsSaved_ = false;
    history = std::move(entries);
    // Any other change of the history is a whole list.
    historyEdit_ = HistoryEdit{};
}

void MacAppState::deleteHistoryEntry(const Uuid& id) {
    try {
        storage_.deleteHistoryEntry(id);
    } catch (const std::exception&) {
        // The reload below shows whatever the file holds.
    }
    reloadHistory();
    if (expandedClipId.get() == id) expandedClipId = std::nullopt;
}

}  // namespace parlendo
