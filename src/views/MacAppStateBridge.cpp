#include "views/MacAppStateBridge.h"

namespace parlendo {

MacAppStateBridge::MacAppStateBridge(MacAppState& state, QObject* parent) : QObject(parent), state_(state) {
    flags_.push_back(state.isRecording.subscribe([this](bool) { dictationDidChange(); }));
    flags_.push_back(state.isSignedIn.subscribe([this](bool) {
        emit signInChanged();
        dictationDidChange();
    }));
    flags_.push_back(state.showSignIn.subscribe([this](bool show) { emit showSignInChanged(show); }));
    flags_.push_back(state.showSettings.subscribe([this](bool show) { emit showSettingsChanged(show); }));
    streaming_ = state.streamingText.subscribe([this](const std::string&) { dictationDidChange(); });
    formatted_ = state.formattedText.subscribe([this](const std::string&) { dictationDidChange(); });
    status_ = state.status.subscribe([this](const MacAppState::RecordingStatus&) { dictationDidChange(); });
    structure_ = state.currentStructure.subscribe([this](const Structure&) { dictationDidChange(); });
    target_ = state.targetAppName.subscribe([this](const std::string&) { dictationDidChange(); });
    delivery_ = state.lastDeliveryAction.subscribe(
        [this](const std::optional<WorkflowDeliveryAction>&) { dictationDidChange(); });
    level_ = state.audioLevel.subscribe([this](float level) { emit audioLevelChanged(level); });
    history_ = state.history.subscribe([this](const std::vector<TranscriptionEntry>&) { emit historyChanged(); });
    hotkey_ = state.hotkey.subscribe([this](const HotkeyStatus&) { dictationDidChange(); });
    expanded_ = state.expandedClipId.subscribe([this](const std::optional<Uuid>&) { emit expandedClipChanged(); });
}

// Fields change together (a completion sets the text and the status, then delivers): the views
// follow once the change is whole, on the next turn, and never hold up what changed them.
void MacAppStateBridge::dictationDidChange() {
    if (dictationChangeQueued_) return;
    dictationChangeQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            dictationChangeQueued_ = false;
            emit dictationChanged();
        },
        Qt::QueuedConnection);
}

}  // namespace parlendo
