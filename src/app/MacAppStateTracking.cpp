#include "app/MacAppState.h"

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

void MacAppState::reloadHistory() {
    std::vector<TranscriptionEntry> entries;
    try {
        entries = storage_.loadHistory();
    } catch (const std::exception&) {
        // A missing, unreadable or undecodable file shows as an empty history.
    }
    history = std::move(entries);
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
