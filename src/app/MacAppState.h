#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DictationPipeline.h"
#include "app/HUDController.h"
#include "app/HotkeyStatus.h"
#include "app/PasteQueue.h"
#include "app/RecordingControlMode.h"
#include "app/workflow/WorkflowHookRegistry.h"
#include "formats/Structure.h"
#include "pipeline/AccountSettingsSink.h"
#include "pipeline/KeptRecordingStore.h"
#include "pipeline/PipelineDelegate.h"
#include "platform/FrontAppProvider.h"
#include "storage/TranscriptionEntry.h"
#include "support/NotificationCenter.h"
#include "support/Published.h"
#include "support/Uuid.h"

namespace parlendo {

class AccessibilityTrust;
class AppInfo;
class Clipboard;
class Clock;
class KeySynthesizer;
class KeyboardFocus;
class MainExecutor;
class PipelineLog;
class SharedStorage;

// The one application state: what the main window, the tray item and the recording panel show,
// dictation control, the pipeline's reports, and delivery of the finished text through the
// workflow hooks into the application in front. Main thread only; the pipeline's reports hop there
// and return when handled.
class MacAppState final : public PipelineDelegate, public std::enable_shared_from_this<MacAppState> {
  public:
    // The phase shown by the record area and the recording panel; done carries the finished text,
    // error the message.
    struct RecordingStatus {
        enum class Kind : std::uint8_t { idle, recording, processing, done, error };
        Kind kind = Kind::idle;
        std::string text;

        static RecordingStatus idle() { return {}; }
        static RecordingStatus recording() { return {Kind::recording, {}}; }
        static RecordingStatus processing() { return {Kind::processing, {}}; }
        static RecordingStatus done(std::string text) { return {Kind::done, std::move(text)}; }
        static RecordingStatus error(std::string message) { return {Kind::error, std::move(message)}; }
        bool operator==(const RecordingStatus&) const = default;
    };

    struct Dependencies {
        MainExecutor& mainExecutor;
        SharedStorage& storage;
        PipelineLog& log;
        NotificationCenter& notifications;
        const Clock& clock;
        const AppInfo& appInfo;  // this program's own bundle identifier
        std::shared_ptr<Clipboard> clipboard;
        std::shared_ptr<KeySynthesizer> keys;
        std::shared_ptr<AccessibilityTrust> accessibility;
        std::shared_ptr<FrontAppProvider> frontApps;
        std::shared_ptr<KeyboardFocus> keyboardFocus;  // whether this program's own windows have the keys
        std::unique_ptr<HUDController> hudController;
        std::shared_ptr<DictationPipeline> pipeline;  // absent: starts and stops reach nothing
        // The recordings of failed dictations, offered to be sent again; absent: none are.
        KeptRecordingStore* keptRecordings = nullptr;
        // Where a default picked while signed in goes to the account; absent: it stays local.
        AccountSettingsSink* accountSettings = nullptr;
    };

    static constexpr std::string_view kUnknownAppName = "Unknown";
    static constexpr std::chrono::milliseconds kResetAfterCompletion{1500};
    static constexpr std::chrono::milliseconds kResetAfterFailure{3000};
    // A failure that offers to send its recording again stays up long enough to reach "Retry".
    static constexpr std::chrono::milliseconds kResetAfterKeptFailure{10000};

    // Builds the state, becomes the pipeline's delegate, starts tracking the front application,
    // registers the built-in hooks, and posts the start-up jobs (history, default structure,
    // sign-in state) to the main executor. Call on the main thread.
    static std::shared_ptr<MacAppState> create(Dependencies dependencies);
    ~MacAppState() override;
    MacAppState(const MacAppState&) = delete;
    MacAppState& operator=(const MacAppState&) = delete;

    // Published state, written on the main thread only. The views may write the first three and
    // currentStructure; the rest follow the dictation.
    Published<bool> showSettings{false};
    Published<std::optional<Uuid>> expandedClipId;
    Published<bool> showSignIn{false};
    Published<bool> isRecording{false};
    Published<std::string> streamingText;
    Published<std::string> formattedText;
    Published<Structure> currentStructure{Structure::text};
    Published<float> audioLevel{0.0f};
    Published<RecordingStatus> status;
    Published<RecordingControlMode> recordingControlMode{RecordingControlMode::toggle};
    Published<bool> isPushToTalkPressed{false};
    Published<std::string> targetAppName{std::string(kUnknownAppName)};
    Published<std::optional<std::string>> targetAppBundleId;
    Published<std::vector<TranscriptionEntry>> history;
    // How the latest change of `history` came about, for its subscribers while they are told of it
    // (views that keep what they made of the list before): clips put in front of it and as many of
    // the oldest dropped from its end, or a whole new list.
    struct HistoryEdit {
        std::size_t addedInFront = 0;
        std::size_t droppedAtEnd = 0;
        bool whole = true;
        bool operator==(const HistoryEdit&) const = default;
    };
    const HistoryEdit& lastHistoryEdit() const { return historyEdit_; }
    Published<bool> isSignedIn{false};
    // How the latest dictation's text went out; absent from each start until it has been delivered.
    Published<std::optional<WorkflowDeliveryAction>> lastDeliveryAction;
    // Whether that text was pasted into a text field of this program's own window rather than
    // into `targetAppName`; false until then.
    Published<bool> lastPasteStayedHere{false};
    // The key combination the launch could take for dictation, for the places that name it.
    Published<HotkeyStatus> hotkey;
    // What the status line tells of the clip history's saves: why they fail, or, until the next
    // recording, that they succeed again; no text when there is nothing to tell.
    struct HistorySaveNotice {
        std::string text;
        bool isProblem = false;
        bool operator==(const HistorySaveNotice&) const = default;
    };
    static constexpr const char* kHistorySavedAgain = "The clip history is saved again.";
    // Told once, when the storage had to keep a damaged history file aside.
    static std::string damagedHistoryNotice(const std::filesystem::path& copy);
    Published<HistorySaveNotice> historySaveNotice;
    // Recordings of dictations that could not be transcribed, newest first.
    Published<std::vector<KeptRecording>> keptRecordings;
    // The recording kept by the latest dictation's failure; absent from each start.
    Published<std::optional<Uuid>> failedRecordingId;

    HUDController& hudController() { return *hudController_; }
    // The main thread's executor, for views that follow the state a little later.
    MainExecutor& mainExecutor() { return main_; }

    // Sign-in state, history and the default structure.
    void refreshSignInState();
    void refreshHistorySaveNotice();
    void reloadHistory();
    // At start: the history as the storage has it at once, the whole of it once the storage has
    // read what an earlier run left in its journal.
    void showOpeningHistory();
    void deleteHistoryEntry(const Uuid& id);
    // Signed in, the pick becomes the account's setting too: the account's older value would
    // otherwise come back at the next start.
    void setDefaultStructure(Structure structure);

    // The application that receives delivered text.
    void refreshTargetApp();
    void recordExternalApp(const RunningApplication& app);

    // Dictation control.
    bool canStartRecording();
    void handleHotkeyDown();
    void handleHotkeyUp();
    // The record button of the main window: stops a recording, otherwise starts one.
    void handleRecordButton();
    void pushToTalkPressed(const std::string& trigger);
    void pushToTalkReleased(const std::string& trigger);
    void startRecording(const std::string& trigger);
    void stopRecording(const std::string& trigger);

    // Kept recordings: the one "Retry" sends is the latest failure's, else the newest kept, of
    // those that can be read.
    void reloadKeptRecordings();
    std::optional<Uuid> retryTarget() const;
    // Removes the kept recordings whose audio cannot be read.
    void discardUnreadableRecordings();
    // Sends that recording through the transcription again, as a dictation that has just stopped:
    // its text is delivered like any dictation's. Nothing while a dictation records or is being
    // transcribed, or when nothing is kept.
    void retryKeptRecording();

    // PipelineDelegate, from the pipeline's thread; each returns once handled on the main thread.
    void pipelineDidStartRecording() override;
    void pipelineDidUpdateAudioLevel(float level) override;
    void pipelineDidUpdateStreamingText(const std::string& text, bool isFinal) override;
    void pipelineDidStartProcessing() override;
    void pipelineDidComplete(const std::string& formattedText,
                             const std::optional<TranscriptionEntry>& entry) override;
    void pipelineDidFail(const std::exception& error) override;
    void pipelineDidKeepRecording(const KeptRecording& recording) override;

    // Told the text that went out ("" when nothing did) and how (nothing when nothing did).
    using DeliveryHandler = std::function<void(const std::string&, std::optional<WorkflowDeliveryAction>)>;

    // Delivery: the hooks, then a paste into the front application or a copy. Returns the text
    // that goes out, or "" when nothing does. The textPasted event, and then delivered, follow
    // once it is known how the text went out: at once, or for a paste whose target fetches the
    // text on request, when it has done so or the wait for it has ended.
    std::string deliver(const std::string& text, const std::string& trigger,
                        DeliveryHandler delivered = nullptr);
    // A clip of the history, delivered again into the window the user was in before this
    // program's; copied only when that window is gone. delivered as for deliver().
    void paste(const std::string& text, DeliveryHandler delivered = nullptr);
    // Puts the text on the clipboard and nothing else; an empty text changes nothing.
    void copyToClipboard(const std::string& text);

    // Workflow hooks.
    WorkflowSnapshot makeWorkflowSnapshot();
    void registerWorkflowHook(std::shared_ptr<WorkflowHook> hook);
    const std::vector<std::shared_ptr<WorkflowHook>>& workflowHooks() const { return hooks_.workflowHooks(); }
    std::string runTransformHooks(const std::string& text) { return hooks_.runTransformHooks(text); }
    WorkflowRouteDecision runRoutingHooks(const std::string& text) { return hooks_.runRoutingHooks(text); }
    void emitWorkflowEvent(const WorkflowEvent& event) { hooks_.emitWorkflowEvent(event); }

  private:
    explicit MacAppState(Dependencies dependencies);
    void start();

    bool isThisProgram(const std::optional<std::string>& bundleId) const;
    void installWorkspaceObserver();
    void registerDefaultWorkflowHooks();

    void startPipeline(const std::string& trigger, std::uint64_t dictation);
    void handleStartFailure(std::uint64_t dictation, const std::string& message);
    std::string deliverText(const std::string& text, const std::string& trigger, bool keyboardBackToTarget,
                            DeliveryHandler delivered);
    // Why the paste keys would reach no text now (a reason for the copy instead), or null when
    // they go where the text is wanted; a paste from this program's window first gives the keyboard
    // back to the window the user left.
    const char* whereKeysGoNowhere(bool keyboardBackToTarget);
    void handlePipelineCompletion(const std::string& text, const std::optional<TranscriptionEntry>& entry);
    struct Completion {
        std::uint64_t dictation = 0;
        std::string formatId;
        bool keysStayHere = false;  // a text field of this program's own window has the keyboard
        std::optional<TranscriptionEntry> saved;  // the clip the pipeline put in the history
    };
    void finishCompletion(const Completion& completion, const std::string& delivered,
                          std::optional<WorkflowDeliveryAction> action, bool late);
    // The history as the storage holds it after a dictation saved this clip: told to the views as
    // the clip put in front when the rest is what they show, else as a whole list.
    void showSavedClip(const std::optional<TranscriptionEntry>& saved);
    void handlePipelineFailure(const std::string& message);
    void scheduleReset(std::chrono::milliseconds delay);
    // Whether this program's own window has the keyboard.
    bool ownWindowInFront();

    MainExecutor& main_;
    SharedStorage& storage_;
    PipelineLog& log_;
    NotificationCenter& notifications_;
    const Clock& clock_;
    const std::optional<std::string> ownBundleId_;
    const std::shared_ptr<PasteQueue> clipboardWrites_;
    const std::shared_ptr<AccessibilityTrust> accessibility_;
    const std::shared_ptr<FrontAppProvider> frontApps_;
    const std::shared_ptr<KeyboardFocus> keyboardFocus_;
    const std::unique_ptr<HUDController> hudController_;
    const std::shared_ptr<DictationPipeline> pipeline_;
    KeptRecordingStore* const keptRecordingStore_;
    AccountSettingsSink* const accountSettings_;

    std::unique_ptr<FrontAppProvider::Observation> workspaceObserver_;
    std::optional<NotificationCenter::Token> authObserver_;
    std::optional<NotificationCenter::Token> historySaveObserver_;
    std::optional<NotificationCenter::Token> historyOpenObserver_;
    // `history` shows the file as last saved, without the changes of the journal still being read.
    bool historyAsSaved_ = false;
    HistoryEdit historyEdit_;
    std::optional<std::string> lastExternalAppName_;
    std::optional<std::string> lastExternalBundleId_;
    WorkflowHookRegistry hooks_;
    // Counts accepted starts, so that a late reset or start failure can tell whether the dictation
    // it belongs to is still the latest.
    std::uint64_t dictationCount_ = 0;
    // Between an accepted start and the pipeline's report that it began it; a failure reported in
    // that time belongs to an earlier dictation.
    bool awaitingPipelineStart_ = false;
    // The dictation number of the latest retry; 0 before any.
    std::uint64_t retryDictation_ = 0;
};

}  // namespace parlendo
