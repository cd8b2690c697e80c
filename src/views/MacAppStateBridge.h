#pragma once

#include <QObject>

#include <chrono>
#include <vector>

#include "app/MacAppState.h"

namespace parlendo {

// Re-emits the application state's changes as Qt signals for the widgets, on the main thread.
class MacAppStateBridge final : public QObject {
    Q_OBJECT
  public:
    // How long a change of the texts alone may wait for the views: one frame.
    static constexpr std::chrono::milliseconds kTextFrame{16};

    explicit MacAppStateBridge(MacAppState& state, QObject* parent = nullptr);
    MacAppState& state() const { return state_; }
    // Makes a change with the style's standard animation, as a tap does: views that follow the
    // state animate what the change moves; changes made outside it take effect at once.
    template <typename Change>
    void withAnimation(Change&& change) {
        struct Restore {
            bool& flag;
            bool outer;
            ~Restore() { flag = outer; }
        } restore{animating_, animating_};
        animating_ = true;
        change();
    }
    bool isAnimatedChange() const { return animating_; }

  signals:
    // Anything the record area, the panel or the header show, except the level (the hotkey's name
    // too); once per turn of the event loop, after the changes of that turn, or a frame after a
    // change of the streamed or finished text alone.
    void dictationChanged();
    void audioLevelChanged(float level);
    void historyChanged();
    void expandedClipChanged();
    void signInChanged();
    void showSignInChanged(bool show);
    void showSettingsChanged(bool show);

  private:
    void dictationDidChange();
    void textDidChange();

    MacAppState& state_;
    bool animating_ = false;
    bool dictationChangeQueued_ = false;
    bool textChangeDue_ = false;
    std::vector<Published<bool>::Subscription> flags_;
    Published<std::string>::Subscription streaming_;
    Published<std::string>::Subscription formatted_;
    Published<MacAppState::RecordingStatus>::Subscription status_;
    Published<Structure>::Subscription structure_;
    Published<std::string>::Subscription target_;
    Published<std::optional<WorkflowDeliveryAction>>::Subscription delivery_;
    Published<float>::Subscription level_;
    Published<std::vector<TranscriptionEntry>>::Subscription history_;
    Published<std::optional<Uuid>>::Subscription expanded_;
    Published<MacAppState::HistorySaveNotice>::Subscription historySave_;
    Published<HotkeyStatus>::Subscription hotkey_;
    Published<std::vector<KeptRecording>>::Subscription kept_;
    Published<std::optional<Uuid>>::Subscription failedRecording_;
};

}  // namespace parlendo
