#include "views/MacAppStateBridge.h"

#include <QPointer>

#include <memory>
#include <utility>

namespace parlendo {
namespace {

// Calls changed only when a set brings a new value. The pipeline repeats what is already shown: the
// processing status as the polish starts, the raw text just before the completion. A refresh queued
// for either would run ahead of the completion and hold up the paste.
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
    streaming_ = subscribeToChanges(state.streamingText, [this] { textDidChange(); });
    formatted_ = subscribeToChanges(state.formattedText, [this] { textDidChange(); });
    status_ = subscribeToChanges(state.status, [this] { dictationDidChange(); });
    structure_ = state.currentStructure.subscribe([this](const Structure&) { dictationDidChange(); });
    target_ = subscribeToChanges(state.targetAppName, [this] { dictationDidChange(); });
    delivery_ = state.lastDeliveryAction.subscribe(
        [this](const std::optional<WorkflowDeliveryAction>&) { dictationDidChange(); });
    level_ = state.audioLevel.subscribe([this](float level) { emit audioLevelChanged(level); });
    history_ =
        state.history.subscribe([this](const std::vector<TranscriptionEntry>&) { emit historyChanged(); });
    hotkey_ = state.hotkey.subscribe([this](const HotkeyStatus&) { dictationDidChange(); });
    historySave_ = state.historySaveNotice.subscribe(
        [this](const MacAppState::HistorySaveNotice&) { dictationDidChange(); });
    expanded_ =
        state.expandedClipId.subscribe([this](const std::optional<Uuid>&) { emit expandedClipChanged(); });
    kept_ =
        state.keptRecordings.subscribe([this](const std::vector<KeptRecording>&) { dictationDidChange(); });
    failedRecording_ =
        state.failedRecordingId.subscribe([this](const std::optional<Uuid>&) { dictationDidChange(); });
}

// Fields change together (a completion sets the text and the status, then delivers): the views
// follow once the change is whole, on the next turn, and never hold up what changed them.
void MacAppStateBridge::dictationDidChange() {
    // The refresh shows the texts as they are then.
    textChangeDue_ = false;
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

// The words stream in, and the finished text follows the raw one within milliseconds: the views
// take a text once a frame. A completion that comes within the frame pastes first, and the panel is
// laid out and painted once, with the finished text, instead of growing for the raw one in between.
void MacAppStateBridge::textDidChange() {
    if (dictationChangeQueued_ || textChangeDue_) return;
    textChangeDue_ = true;
    state_.mainExecutor().postAfter(kTextFrame, [self = QPointer(this)] {
        if (!self || !std::exchange(self->textChangeDue_, false)) return;
        emit self->dictationChanged();
    });
}

}  // namespace parlendo
