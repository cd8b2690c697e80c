/*
 * Follows a dictation from start to stop and compares three accounts of it: the delegate's
 * reports, the session's log entries and what reached the history and the account sink. Most tests
 * arrange a failure or a setting first, as it must be in place when the start runs, then dictate
 * and check the exact order of reports and events. The last tests are about lifetime and timing: a
 * delegate or owner that goes away midway, and a stop asked for while the start is still waiting.
 * In those the main thread has to be pumped, since callbacks may be waiting for it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "PipelineFixture.h"
#include "formats/FormatCatalog.h"
#include "pipeline/PipelineError.h"

namespace parlendo {
namespace {

using ::testing::ElementsAre;

class PipelineTest : public PipelineFixture {
  protected:
    // A null pointer gives "<no error>", so a start that succeeded against expectation shows up as
    // a readable mismatch of messages.
    std::string messageOf(std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            return thrown.what();
        }
        return "<no error>";
    }

    // A failed start reports the start and the failure, throws the same error, logs it, and
    // leaves nothing recording for a later stop to find.
    void expectFailedStart(const std::string& message) {
        // Starts the pipeline itself, so the caller only arranges the failure and must not have
        // started before.
        EXPECT_EQ(messageOf(start()), message);
        EXPECT_FALSE(pipeline->isRecording());
        // A stop after the failed start must be without effect: the exact lists below leave no
        // room for a report or log entry from it.
        stop();
        EXPECT_THAT(delegate->reports(), ElementsAre("started", "fail:" + message));
        EXPECT_THAT(eventsOfSession(), ElementsAre("pipeline.record.tap", "pipeline.startRecording.begin",
                                                   "pipeline.startRecording.error"));
        EXPECT_EQ(entries("pipeline.startRecording.error").at(0).message, message);
        EXPECT_FALSE(input.isRunning());
        EXPECT_TRUE(storage.loadHistory().empty());
    }

    // An entry written after the dictation carries no dictation's context any more.
    bool contextCleared() {
        // Used as a probe, because it writes a log entry outside any dictation. Each call adds
        // another one, hence back() for the newest.
        pipeline->loadModels();
        return !entries("pipeline.loadModels.skipped").back().sessionId.has_value();
    }

    static std::int64_t integerOf(const PipelineLogEntry& entry, const std::string& key) {
        return entry.metadata.at(key).integerValue();
    }
};

TEST_F(PipelineTest, DictationReportsInOrderSavesTheClipAndHandsItToTheAccount) {
    ASSERT_EQ(start("email"), nullptr);
    EXPECT_EQ(start("email"), nullptr);  // a second start while recording is ignored
    ASSERT_TRUE(input.deliverMono(std::vector<float>(16000, 0.25f)));
    stop();

    EXPECT_THAT(delegate->reports(),
                ElementsAre("started", "partial:", "partial:stand-in transcript", "processing",
                            "final:stand-in transcript", "complete:Stand-in polished text."));
    // One tap and one begin: the ignored second start left no entries in the session's log.
    EXPECT_THAT(
        eventsOfSession(),
        ElementsAre("pipeline.record.tap", "pipeline.startRecording.begin", "pipeline.startRecording.success",
                    "pipeline.stopRecording.begin", "pipeline.stopRecording.complete",
                    "pipeline.history.saved", "pipeline.session.complete"));
    EXPECT_FALSE(input.isRunning());
    EXPECT_TRUE(contextCleared());

    const std::vector<TranscriptionEntry> history = storage.loadHistory();
    ASSERT_EQ(history.size(), 1u);
    const TranscriptionEntry& entry = history[0];
    // The delegate, the history and the sink must all have the same entry, id and time included,
    // and not three similar ones.
    EXPECT_EQ(delegate->completedEntry, entry);
    EXPECT_EQ(entry.rawText, "stand-in transcript");
    EXPECT_EQ(entry.formattedText, "Stand-in polished text.");
    EXPECT_EQ(entry.formatId, "email");
    EXPECT_EQ(entry.formatName, FormatCatalog::definition("email", FormatCatalog::merging({})).name);
    EXPECT_EQ(entry.hostApp, "Tessaro");
    // Can be compared exactly, because the time comes from the test's own clock.
    EXPECT_EQ(entry.timestamp, clock.now());
    ASSERT_EQ(sink->queued.size(), 1u);
    EXPECT_EQ(sink->queued[0].first, entry);
    EXPECT_EQ(sink->queued[0].second, "app_transcription_saved");

    const PipelineLogEntry complete = entries("pipeline.stopRecording.complete").at(0);
    EXPECT_EQ(complete.metadata.at("method").text(), "railway+gemini");
    EXPECT_EQ(integerOf(complete, "rawLen"), 19);
    EXPECT_EQ(integerOf(complete, "resultLen"), 23);
    EXPECT_EQ(entries("pipeline.history.saved").at(0).metadata.at("entryId").text(), entry.id.upper());
    // A fixed text with argument labels, which __func__ could not produce: renaming the C++ method
    // must not change it.
    EXPECT_EQ(entries("pipeline.record.tap").at(0).function, "startRecording(sessionId:trigger:)");
    EXPECT_EQ(complete.function, "stopRecording()");
}

TEST_F(PipelineTest, LogContextNamesTheApplicationAndTheTextSettingOfTheStart) {
    struct Case {
        std::optional<std::string> bundleIdentifier;
        bool includeText;
        std::string source;
    };
    for (const Case& c : {Case{kBundleId, true, kBundleId}, Case{std::nullopt, false, "unknown"}}) {
        SCOPED_TRACE(c.source);
        storage.setDiagnosticsIncludeTextInLogs(c.includeText);
        // No orchestrator is passed, so the start fails. That does not matter here, as the tap is
        // logged before the failure.
        pipeline = makePipeline(nullptr, c.bundleIdentifier);
        start("notes");
        // The log keeps the entries of the case before, so the newest one is taken.
        const PipelineLogEntry tap = entries("pipeline.record.tap").back();
        EXPECT_EQ(tap.sessionId, sessionId);
        EXPECT_EQ(tap.source, c.source);
        // An unknown application leaves this field empty, while the source above falls back to the
        // word "unknown".
        EXPECT_EQ(tap.hostBundleId, c.bundleIdentifier);
        EXPECT_EQ(tap.formatId, "notes");
        EXPECT_EQ(tap.metadata.at("includeDictatedText").boolValue(), c.includeText);
        EXPECT_EQ(tap.metadata.at("trigger").text(), "hotkey-toggle");
    }
}

TEST_F(PipelineTest, FormatHandedOverBeforeAStartReachesThatStart) {
    dictate("notes");
    dictate("social");

    std::vector<std::string> structures;
    for (const standin::RecordedRequest& request : server.requests()) {
        // Only the session start is looked at for the format, so the other requests of the two
        // dictations are passed over.
        if (request.target == "/v1/dictation/start") structures.push_back(bodyOf(request)["structure"]);
    }
    EXPECT_THAT(structures, ElementsAre("notes", "social"));
    const std::vector<PipelineLogEntry> begins = entries("pipeline.startRecording.begin");
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_EQ(begins[0].formatId, "notes");
    EXPECT_EQ(begins[1].metadata.at("formatId").text(), "social");
    const std::vector<TranscriptionEntry> history = storage.loadHistory();
    ASSERT_EQ(history.size(), 2u);
    // The history lists the newest clip first, the reverse of the order of dictation.
    EXPECT_EQ(history[0].formatId, "social");
    EXPECT_EQ(history[1].formatId, "notes");
}

TEST_F(PipelineTest, AMicrophoneThatDoesNotOpenFailsTheStartAndLeavesNothingOpen) {
    input.failNextOpen("Device or resource busy");
    expectFailedStart(
        "No microphone could be opened. Connect one, or choose one as the input in your desktop's sound settings.");
    EXPECT_EQ(input.liveStreams(), 0);
    // The failure was set for one open only, so the same pipeline can now run a whole dictation.
    dictate();
}

TEST_F(PipelineTest, RefusedMicrophoneNamesTheDesktopsSoundSettings) {
    input.failNextOpen("Device or resource busy");
    // The given name takes the place of "your desktop's sound settings" in the message; the rest
    // of the sentence stays the same.
    soundSettings.setMicrophoneSettingsName("Settings > Sound");
    expectFailedStart("No microphone could be opened. Connect one, or choose one as the input in Settings > Sound.");
}

TEST_F(PipelineTest, CaptureFailureFailsTheStart) {
    // Unlike the tests above, the device opens here and the failure comes when capture starts.
    input.failNextStart("Input device vanished");
    std::exception_ptr error = start();
    ASSERT_NE(error, nullptr);
    // Only the device's own words are fixed here. The delegate must still be given exactly the
    // text that was thrown.
    EXPECT_THAT(messageOf(error), ::testing::HasSubstr("Input device vanished"));
    EXPECT_THAT(delegate->reports(), ElementsAre("started", "fail:" + messageOf(error)));
}

TEST_F(PipelineTest, WithoutOrchestratorStartFails) {
    pipeline = makePipeline(nullptr);
    expectFailedStart("Transcription service not available");
}

TEST_F(PipelineTest, FailedTranscriptionReachesTheDelegateTwice) {
    // The failed session start makes the pipeline fall back to the plain upload, and only when
    // that is refused too does the dictation fail.
    server.enqueue("POST /v1/dictation/start", {.status = 500, .body = R"({"error":"down"})"});
    server.enqueue("POST /v1/transcribe", {.status = 503, .body = "busy"});
    dictate();

    const std::string message = "Upstream error (503): busy";
    EXPECT_THAT(delegate->reports(),
                ElementsAre("started", "partial:", "kept", "fail:" + message, "fail:" + message));
    // The two failure reports have a log entry each, hybrid.error and stopRecording.error, and the
    // recording is kept before either.
    EXPECT_THAT(eventsOfSession(), ElementsAre("pipeline.record.tap", "pipeline.startRecording.begin",
                                               "pipeline.startRecording.success",
                                               "pipeline.stopRecording.begin", "pipeline.recording.kept",
                                               "pipeline.hybrid.error", "pipeline.stopRecording.error"));
    EXPECT_EQ(entries("pipeline.hybrid.error").at(0).message, message);
    EXPECT_EQ(entries("pipeline.stopRecording.error").at(0).message, message);
    EXPECT_TRUE(storage.loadHistory().empty());
    EXPECT_TRUE(sink->queued.empty());
    EXPECT_TRUE(contextCleared());
}

TEST_F(PipelineTest, FailedHistorySaveIsLoggedNotReportedAsSavedAndTheClipStillDelivered) {
    // A folder where the history file belongs makes every save fail.
    std::filesystem::create_directories(*storage.historyFileURL());
    dictate();

    EXPECT_THAT(delegate->reports(), ::testing::Contains("complete:Stand-in polished text."));
    // The account still gets the clip although the local save failed, so the sink's copy serves as
    // the reference for the delegate's entry.
    ASSERT_EQ(sink->queued.size(), 1u);
    EXPECT_EQ(delegate->completedEntry, sink->queued[0].first);
    const std::vector<PipelineLogEntry> failures = entries("pipeline.history.saveFailed");
    ASSERT_EQ(failures.size(), 1u);
    // A warning and not an error: the session goes on to its normal completion, as the event list
    // below shows.
    EXPECT_EQ(failures[0].level, PipelineLogLevel::warning);
    EXPECT_EQ(failures[0].message, "The clip history file could not be read.");
    EXPECT_EQ(failures[0].sessionId, sessionId);
    EXPECT_THAT(
        eventsOfSession(),
        ElementsAre("pipeline.record.tap", "pipeline.startRecording.begin", "pipeline.startRecording.success",
                    "pipeline.stopRecording.begin", "pipeline.stopRecording.complete",
                    "pipeline.history.saveFailed", "pipeline.session.complete"));
}

TEST_F(PipelineTest, DelegateThatHasGoneAwayIsSkipped) {
    ASSERT_EQ(start(), nullptr);
    // Dropped between start and stop, so the stop has nobody to report to. Saving, handing over to
    // the account and logging must work without a listener.
    delegate.reset();
    ASSERT_TRUE(input.deliverMono(std::vector<float>(16000, 0.25f)));
    stop();

    EXPECT_EQ(storage.loadHistory().size(), 1u);
    EXPECT_EQ(sink->queued.size(), 1u);
    EXPECT_EQ(entries("pipeline.session.complete").size(), 1u);
}

TEST_F(PipelineTest, OwnerLettingGoDuringAStopLetsThatStopFinish) {
    // Kept here to see the pipeline's teardown on its worker end: the orchestrator is its first
    // member, released last.
    const std::shared_ptr<HybridTranscriptionService> orchestrator = makeOrchestrator();
    pipeline = makePipeline(orchestrator);
    const std::weak_ptr<Pipeline> watched = pipeline;
    // Drops the test's own reference in the middle of the stop, after the transcript has arrived
    // and before the clip is complete.
    delegate->onProcessing = [&] { pipeline.reset(); };

    ASSERT_EQ(start(), nullptr);
    ASSERT_TRUE(input.deliverMono(std::vector<float>(16000, 0.25f)));
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // The pointer from lock() lives only until the end of this statement, so it does not keep the
    // pipeline alive during the stop.
    watched.lock()->stopRecording([&] { done.set_value(); });
    // Pumped instead of simply waited for: the callback that lets go of the pipeline needs the
    // main thread, and a blocked wait could hang.
    ASSERT_TRUE(main.pumpUntilReady(finished));
    main.runPending();

    EXPECT_EQ(pipeline, nullptr);
    EXPECT_THAT(delegate->reports(), ::testing::Contains("complete:Stand-in polished text."));
    EXPECT_EQ(storage.loadHistory().size(), 1u);
    EXPECT_EQ(entries("pipeline.session.complete").size(), 1u);
    // A count of 1 means that the pipeline has given up its reference and only the test's is left.
    // It is polled because the teardown may end after the stop's callback.
    EXPECT_TRUE(main.pumpUntil([&] { return orchestrator.use_count() == 1; }));
}

TEST_F(PipelineTest, StopDuringAStartRunsOnceTheStartHasReturned) {
    // Holds the start inside the opening of the input, so the stop below is certain to be asked
    // for while the start is unfinished.
    gatedInput.close();
    std::promise<std::exception_ptr> started;
    std::promise<void> stopped;
    std::future<std::exception_ptr> startResult = started.get_future();
    std::future<void> stopResult = stopped.get_future();
    pipeline->startRecording(sessionId, "hotkey-toggle",
                             [&](std::exception_ptr error) { started.set_value(error); });
    ASSERT_TRUE(main.pumpUntil([&] { return gatedInput.isStartWaiting(); }));
    pipeline->stopRecording([&] { stopped.set_value(); });

    // Runs whatever is already queued for the main thread first, so a stop that had finished too
    // early would be seen by the next check.
    main.runPending();
    // A wait of zero seconds only asks for the state; timeout means that the stop has not
    // finished.
    EXPECT_EQ(stopResult.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    gatedInput.open();
    ASSERT_TRUE(main.pumpUntilReady(stopResult));
    main.runPending();

    // The stop runs after the start, so this value is ready and get() does not block. The waiting
    // stop did not turn the start into a failure.
    EXPECT_EQ(startResult.get(), nullptr);
    EXPECT_FALSE(input.isRunning());
    EXPECT_FALSE(pipeline->isRecording());
    // Nothing was captured: nothing is saved, and the silence is said as such.
    EXPECT_THAT(delegate->reports(), ElementsAre("started", "partial:", "fail:No speech was detected."));
    EXPECT_TRUE(storage.loadHistory().empty());
    // The stop still counts as completed, with "empty" in place of a transcription method.
    EXPECT_EQ(entries("pipeline.stopRecording.complete").at(0).metadata.at("method").text(), "empty");
}

}  // namespace
}  // namespace parlendo
