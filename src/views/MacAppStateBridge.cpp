#include "views/MacAppStateBridge.h"

namespace parlendo {

MacAppStateBridge::MacAppStateBridge(MacAppState& state, QObject* parent) : QObject(parent), state_(state) {
    flags_.push_back(state.isRecording.subscribe([this](bool) { emit dictationChanged(); }));
    flags_.push_back(state.isSignedIn.subscribe([this](bool) {
        emit signInChanged();
        emit dictationChanged();
    }));
    flags_.push_back(state.showSignIn.subscribe([this](bool show) { emit showSignInChanged(show); }));
    flags_.push_back(state.showSettings.subscribe([this](bool show) { emit showSettingsChanged(show); }));
    streaming_ = state.streamingText.subscribe([this](const std::string&) { emit dictationChanged(); });
    formatted_ = state.formattedText.subscribe([this](const std::string&) { emit dictationChanged(); });
    status_ = state.status.subscribe([this](const MacAppState::RecordingStatus&) { emit dictationChanged(); });
    structure_ = state.currentStructure.subscribe([this](const Structure&) { emit dictationChanged(); });
    target_ = state.targetAppName.subscribe([this](const std::string&) { emit dictationChanged(); });
    delivery_ = state.lastDeliveryAction.subscribe(
        [this](const std::optional<WorkflowDeliveryAction>&) { emit dictationChanged(); });
    level_ = state.audioLevel.subscribe([this](float level) { emit audioLevelChanged(level); });
    history_ = state.history.subscribe([this](const std::vector<TranscriptionEntry>&) { emit historyChanged(); });
    hotkey_ = state.hotkey.subscribe([this](const HotkeyStatus&) { emit dictationChanged(); });
    expanded_ = state.expandedClipId.subscribe([this](const std::optional<Uuid>&) { emit expandedClipChanged(); });
}

}  // namespace parlendo
