/*
 * Runs a whole pipeline under a main thread that the test pumps by hand. A helper starts an
 * operation with a callback that fulfils a promise, then pumps the executor until the promise is
 * ready; the pipeline's reports wait for the main thread, so without the pumping they would block.
 * The delegate turns those reports into an ordered list of lines, and the history sink checks and
 * lists the uploads. Both use the same executor as the pipeline, which is built last, from the
 * other members.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GatedAudioInput.h"
#include "pipeline/AudioCaptureService.h"
#include "pipeline/HybridTranscriptionService.h"
#include "pipeline/KeptRecordingStore.h"
#include "pipeline/Pipeline.h"
#include "platform/fake/FakeSystemSettingsOpener.h"
#include "platform/fake/ScriptedAudioInput.h"
#include "realtime/RealtimeDictationV2Client.h"
#include "services/ServicesFixture.h"
#include "support/ManualMainExecutor.h"
#include "support/TaskRunner.h"

namespace parlendo {

// The application state's side of the reports: each one hops to the main thread and waits there,
// as the real delegate does, and is written down as one line.
class RecordingPipelineDelegate final : public PipelineDelegate {
  public:
    explicit RecordingPipelineDelegate(MainExecutor& main) : main_(main) {}

    void pipelineDidStartRecording() override { record("started"); }
    // The value is dropped, so a test can compare that a level was reported but not how loud it
    // was.
    void pipelineDidUpdateAudioLevel(float) override { record("level"); }
    void pipelineDidUpdateStreamingText(const std::string& text, bool isFinal) override {
        record((isFinal ? "final:" : "partial:") + text);
    }
    void pipelineDidStartProcessing() override {
        // Written down in a hop of its own first, so the hook already finds this line in the
        // reports. The hook runs without the mutex held and may therefore read them.
        record("processing");
        main_.runAndWait([&] {
            if (onProcessing) onProcessing();
        });
    }
    void pipelineDidComplete(const std::string& formattedText,
                             const std::optional<TranscriptionEntry>& entry) override {
        // Here the order is the other way round: the entry is set and the hook runs before the
        // line is added, so a hook that reads the reports does not see the completion yet.
        main_.runAndWait([&] {
            completedEntry = entry;
            if (onComplete) onComplete(entry);
        });
        record("complete:" + formattedText);
    }
    void pipelineDidFail(const std::exception& error) override {
        record(std::string("fail:") + error.what());
    }
    void pipelineDidKeepRecording(const KeptRecording& recording) override {
        // Called without a hop, before the recording is stored for the main thread. The line
        // "kept" comes last, so whoever sees it on the main thread finds the recording set.
        if (onKept) onKept(recording);
        main_.runAndWait([&] { keptRecording = recording; });
        record("kept");
    }

    std::vector<std::string> reports() const {
        // The test may read while a report is being added. The caller gets a copy and needs no
        // lock afterwards.
        std::lock_guard lock(mutex_);
        return reports_;
    }

    std::optional<TranscriptionEntry> completedEntry;  // main thread only
    std::function<void()> onProcessing;                // run on the main thread after "processing"
    // Run on the main thread as the text would be delivered.
    std::function<void(const std::optional<TranscriptionEntry>&)> onComplete;
    std::optional<KeptRecording> keptRecording;        // main thread only
    std::function<void(const KeptRecording&)> onKept;  // run on the pipeline's thread as reported

  private:
    void record(std::string report) {
        // Waiting keeps the lines in the order of the calls and the captured references valid. The
        // lock is taken only inside the hop; held while waiting, it would deadlock with a main
        // thread that is reading the reports.
        main_.runAndWait([&] {
            std::lock_guard lock(mutex_);
            reports_.push_back(std::move(report));
        });
    }

    MainExecutor& main_;
    mutable std::mutex mutex_;
    std::vector<std::string> reports_;
};

// The account upload's entry point: the upload started on the main thread is written down, each
// after its clip was queued in the storage.
class RecordingHistorySink final : public AccountHistorySink {
  public:
    RecordingHistorySink(MainExecutor& main, SharedStorage& storage) : main_(main), storage_(storage) {}

    void uploadQueuedHistoryUpsert(const TranscriptionEntry& entry, std::string_view reason) override {
        EXPECT_TRUE(main_.isMainThread());
        const auto pending = storage_.pendingHistoryMutation(entry.id.lower());
        // The checks run from left to right, so nothing is read through an absent mutation or
        // entry. Equal raw text ties the queued change to this very clip.
        EXPECT_TRUE(pending && pending->second.entry && pending->second.entry->rawText == entry.rawText);
        // The reason arrives as a view, so it is copied to stay valid after the call. A failed
        // expectation above does not keep the upload off the list.
        queued.emplace_back(entry, std::string(reason));
    }

    std::vector<std::pair<TranscriptionEntry, std::string>> queued;  // main thread only

  private:
    MainExecutor& main_;
    SharedStorage& storage_;
};

// The pipeline over the real orchestrator, capture service and server clients, talking to the
// scripted stand-in on loopback; only the microphone (16 kHz mono) is scripted.
class PipelineFixture : public ServicesFixture {
  protected:
    // Capture goes through the gated input, so a test can hold a start half way by closing the
    // gate.
    std::shared_ptr<HybridTranscriptionService> makeOrchestrator() {
        return std::make_shared<HybridTranscriptionService>(
            proxy, storage, log, clock, std::string(kBundleId),
            std::make_unique<AudioCaptureService>(gatedInput, log, std::string(kBundleId)),
            std::make_unique<RealtimeDictationV2Client>(proxy, config, log, webSockets));
    }
    std::shared_ptr<Pipeline> makePipeline(
        std::shared_ptr<HybridTranscriptionService> orchestrator,
        std::optional<std::string> bundleIdentifier = std::string(kBundleId)) {
        // Designated initialisers must follow the order of the struct's fields, so a new field has
        // to be added at its own place.
        std::shared_ptr<Pipeline> made = Pipeline::create({
            .hybridService = std::move(orchestrator),
            .storage = storage,
            .log = log,
            .clock = clock,
            .tasks = tasks,
            .mainExecutor = main,
            .bundleIdentifier = std::move(bundleIdentifier),
            .historySink = sink,
            .soundSettings = &soundSettings,
            .keptRecordings = &recordings,
        });
        // Attached before the pipeline is handed out, so that no report of a later start is
        // missed.
        made->setDelegate(delegate);
        return made;
    }

    // Hands the format over and starts, as the owner does; returns the start's error.
    std::exception_ptr start(const std::string& formatId = "text") {
        pipeline->setCurrentFormat(formatId);
        std::promise<std::exception_ptr> done;
        std::future<std::exception_ptr> result = done.get_future();
        pipeline->startRecording(sessionId, "hotkey-toggle",
                                 [&](std::exception_ptr error) { done.set_value(error); });
        // This thread plays the main thread. Simply waiting on the future would leave the reports
        // stuck, and the start with them. A null error means that the start succeeded.
        EXPECT_TRUE(main.pumpUntilReady(result));
        return result.get();
    }
    void stop() {
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        pipeline->stopRecording([&] { done.set_value(); });
        EXPECT_TRUE(main.pumpUntilReady(finished));
        // Work may still be queued for the main thread when the callback arrives. Running it here
        // makes its effects visible to the test on return.
        main.runPending();
    }
    void dictate(const std::string& formatId = "text", const std::vector<float>& samples = kSpeech) {
        // A failed assertion leaves only this helper, not the calling test, so after a failed
        // start nothing is delivered or stopped.
        ASSERT_EQ(start(formatId), nullptr);
        ASSERT_TRUE(input.deliverMono(samples));
        stop();
    }
    // Works from a kept recording's id alone, without touching the scripted microphone, and waits
    // in the same way as a stop.
    void retry(const Uuid& recordingId) {
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        pipeline->retryRecording(recordingId, [&] { done.set_value(); });
        EXPECT_TRUE(main.pumpUntilReady(finished));
        main.runPending();
    }

    std::vector<std::string> eventsOfSession() {
        std::vector<std::string> events;
        for (const PipelineLogEntry& entry : allEntries()) {
            // The log also holds entries of other components and sessions. Since the fixture uses
            // one session id throughout, two dictations in a test both appear here, in log order.
            if (entry.event.starts_with("pipeline.") && entry.sessionId == sessionId) {
                events.push_back(entry.event);
            }
        }
        return events;
    }

    // At 16 kHz, 16,000 samples are one second of sound, here at a constant level of 0.25.
    static inline const std::vector<float> kSpeech = std::vector<float>(16000, 0.25f);

    const Uuid sessionId = Uuid::random();
    ScriptedAudioInput input;
    GatedAudioInput gatedInput{input};
    FakeSystemSettingsOpener soundSettings;
    KeptRecordingStore recordings{temp / "support" / "Parlendo" / "Recordings", log};
    // The executor and the task runner stand above the members that use them, as members are built
    // in the order written and destroyed in reverse.
    ManualMainExecutor main;
    TaskRunner tasks;
    std::shared_ptr<RecordingPipelineDelegate> delegate = std::make_shared<RecordingPipelineDelegate>(main);
    std::shared_ptr<RecordingHistorySink> sink = std::make_shared<RecordingHistorySink>(main, storage);
    // Must stay last: makePipeline reads the delegate, the sink and the other members, and any
    // declared below this line would not be constructed yet.
    std::shared_ptr<Pipeline> pipeline = makePipeline(makeOrchestrator());
};

}  // namespace parlendo
