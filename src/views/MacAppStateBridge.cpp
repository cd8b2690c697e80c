#include "views/MacAppStateBridge.h"

#include <memory>

namespace parlendo {
namespace {

// Calls changed only when a set brings a new value. The pipeline's last report repeats the raw text
// already shown, just before the completion: the views' refresh it would queue ran between the two
// and held up the paste.
template <typename T, typename Changed>
typename Published<T>::Subscription subscribeToChanges(Published<T>& value, Changed changed) {
    // Shared: a Published calls copies of its handlers.
    return value.subscribe([last = std::make_shared<T>(value.get()), changed](const T& now) {
        if (now == *last) return;
        *last = now;
        changed();
    });
}

}  // namespace

MacAppStateBridge::MacAppStateBridge(MacAppState& state, QObject* parent) : QObject(parent), state_(state) {
    flags_.push_back(state.isRecording.subscribe([this](bool) { dictationDidChange(); }));
    flags_.push_back(state.isSignedIn.subscribe([this](bool) {
        emit signInChanged();
        dictationDidChange();
    }));
    flags_.push_back(state.showSignIn.subscribe([this](bool show) { emit showSignInChanged(show); }));
    flags_.push_back(state.showSettings.subscribe([this](bool show) { emit showSettingsChanged(show); }));
    streaming_ = subscribeToChanges(state.streamingText, [this] { dictationDidChange(); });
    formatted_ = subscribeToChanges(state.formattedText, [this] { dictationDidChange(); });
    status_ = state.status.subscribe([this](const MacAppState::RecordingStatus&) { dictationDidChange(); });
    structure_ = state.currentStructure.subscribe([this](const Structure&) { dictationDidChange(); });
    target_ = subscribeToChanges(state.targetAppName, [this] { dictationDidChange(); });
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
