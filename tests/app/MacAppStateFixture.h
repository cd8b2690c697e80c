#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/MacAppState.h"
#include "platform/AppInfo.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeFrontAppProvider.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeKeyboardFocus.h"
#include "storage/StorageFixture.h"
#include "support/ManualMainExecutor.h"

namespace parlendo {

// Counts what the state asks of the recording panel.
class FakeHUDController final : public HUDController {
  public:
    void show(MacAppState& appState) override {
        shownWith = &appState;
        hasPanel = true;
        visible = true;
    }
    void hidePanel() override {
        if (!hasPanel) return;
        visible = false;
        ++hides;
    }

    MacAppState* shownWith = nullptr;
    bool hasPanel = false;
    bool visible = false;
    int hides = 0;
};

// Records the state's calls; the test plays the pipeline's side (its reports and start results).
class ScriptedPipeline final : public DictationPipeline {
  public:
    void setDelegate(std::weak_ptr<PipelineDelegate> delegate) override { delegate_ = std::move(delegate); }
    void setCurrentFormat(std::string formatId) override { calls.push_back("format:" + formatId); }
    // Reports the start as begun at once, as the pipeline does first, unless the test holds it.
    void startRecording(const Uuid&, std::string trigger, StartCompletion done) override {
        calls.push_back("start:" + trigger);
        pendingStart_ = std::move(done);
        if (!holdStartReport) delegate().pipelineDidStartRecording();
    }
    void stopRecording() override { calls.push_back("stop"); }
    void retryRecording(const Uuid& recordingId) override { calls.push_back("retry:" + recordingId.upper()); }

    PipelineDelegate& delegate() { return *delegate_.lock(); }
    bool hasDelegate() const { return !delegate_.expired(); }
    // A failed start as the pipeline reports it: to the delegate first, then to the caller.
    void failStart(const std::exception& error) {
        delegate().pipelineDidFail(error);
        std::exchange(pendingStart_, nullptr)(std::make_exception_ptr(std::runtime_error(error.what())));
    }
    // The completion of the latest start, for a test that delivers it late.
    StartCompletion takePendingStart() { return std::exchange(pendingStart_, nullptr); }

    std::vector<std::string> calls;
    bool holdStartReport = false;

  private:
    std::weak_ptr<PipelineDelegate> delegate_;
    StartCompletion pendingStart_;
};

// Registered after the built-in hooks: sees every event, in order, with its snapshot.
class RecordingHook final : public WorkflowHook {
  public:
    std::string_view id() const noexcept override { return "test.recorder"; }
    void handle(const WorkflowEvent& event, const WorkflowSnapshot& snapshot) override {
        events.push_back(event);
        snapshots.push_back(snapshot);
    }

    std::vector<WorkflowEvent> events;
    std::vector<WorkflowSnapshot> snapshots;
};

// The reasons the state gave for each upload of a picked default.
class RecordingSettingsSink final : public AccountSettingsSink {
  public:
    void uploadPickedSettings(std::string_view reason) override { reasons.emplace_back(reason); }
    std::vector<std::string> reasons;
};

// The application state over real storage and log files, fakes of the desktop, and a main thread
// in virtual time.
class MacAppStateTest : public StorageTest {
  protected:
    static constexpr const char* kOwnBundleId = "com.tessaro.parlendo";
    static inline const RunningApplication kEditor{"com.example.Editor", "Editor"};
    static inline const RunningApplication kThisProgram{kOwnBundleId, "Parlendo"};

    ManualMainExecutor main;
    AppInfo appInfo{PropertyDictionary{{"CFBundleIdentifier", kOwnBundleId}}};
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeKeySynthesizer> keys = std::make_shared<FakeKeySynthesizer>();
    std::shared_ptr<FakeAccessibilityTrust> accessibility = std::make_shared<FakeAccessibilityTrust>();
    std::shared_ptr<FakeFrontAppProvider> frontApps = std::make_shared<FakeFrontAppProvider>();
    std::shared_ptr<FakeKeyboardFocus> keyboardFocus = std::make_shared<FakeKeyboardFocus>();
    std::shared_ptr<ScriptedPipeline> pipeline = std::make_shared<ScriptedPipeline>();
    FakeHUDController* hud = nullptr;
    std::shared_ptr<RecordingHook> recorder = std::make_shared<RecordingHook>();
    KeptRecordingStore recordings{dir / "support" / "Parlendo" / "Recordings", log};
    RecordingSettingsSink accountSettings;
    std::shared_ptr<MacAppState> state;

    // Builds the state and runs its start-up jobs.
    void createState() { createState(storage); }
    void createState(SharedStorage& over) {
        auto hudController = std::make_unique<FakeHUDController>();
        hud = hudController.get();
        state = MacAppState::create({main, over, log, notifications, clock, appInfo, clipboard, keys,
                                     accessibility, frontApps, keyboardFocus, std::move(hudController),
                                     pipeline, &recordings, &accountSettings});
        state->registerWorkflowHook(recorder);
        main.runPending();
    }
    void signIn() {
        storage.saveAuthState(true, std::string("user_1"));
        main.runPending();
    }
    void signOut() {
        storage.saveAuthState(true, std::nullopt);
        main.runPending();
    }
    // A signed-in state with the editor in front, whose paste target fetches the clipboard at once.
    void createReadyState() {
        frontApps->setFrontmost(kEditor);
        createState();
        signIn();
        keys->setOnPaste([this] { pastedTexts.push_back(clipboard->fetch().value_or("(nothing)")); });
    }

    // The metadata of the workflow audit records read back from the log (in no fixed order: they
    // share one time stamp).
    std::vector<PipelineLogMetadata> auditRecords() {
        std::vector<PipelineLogMetadata> records;
        for (const PipelineLogEntry& entry : log.recentEntries(100)) {
            if (entry.event == "mac.workflow.event") records.push_back(entry.metadata);
        }
        return records;
    }

    std::vector<std::string> pastedTexts;
};

}  // namespace parlendo
