#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/AudioCaptureService.h"
#include "pipeline/HybridTranscriptionService.h"
#include "platform/fake/ScriptedAudioInput.h"
#include "realtime/RealtimeDictationV2Service.h"
#include "services/ServicesFixture.h"

namespace parlendo {

// Every report as one line, in the order received: "partial:<text>", "polishing",
// "complete:<method>", "fail:<description>", "offline".
class RecordingTranscriptionDelegate final : public HybridTranscriptionDelegate {
  public:
    void didUpdatePartialText(const std::string& text) override { add("partial:" + text); }
    void didStartPolishing() override {
        add("polishing");
        // add has released the mutex by now, so the callback may itself read reports(). An empty
        // callback is skipped, as calling it would throw.
        if (onPolishing) onPolishing();
    }
    void didComplete(const HybridTranscriptionResult& result) override {
        add("complete:" + result.method);
        // add takes the same mutex, which is not recursive, so it has to return before this lock
        // is taken.
        std::lock_guard lock(mutex_);
        completed.push_back(result);
    }
    void didFail(const std::exception& error) override { add(std::string("fail:") + error.what()); }
    void didFallBackToOffline() override { add("offline"); }

    std::vector<std::string> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }

    std::function<void()> onPolishing;
    std::vector<HybridTranscriptionResult> completed;

  private:
    void add(std::string report) {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> reports_;
};

// A realtime client whose sessions the test scripts: the events each call emits, its result or
// its failure.
class ScriptedRealtimeClient final : public RealtimeDictationV2Service {
  public:
    // The events are emitted first, in order; then a set failure is thrown, or else the result is
    // returned. A null failure means success, and the result beside a set one is not used.
    struct Script {
        std::vector<RealtimeDictationV2Event> events;
        RealtimeDictationV2Result result;
        std::exception_ptr failure;
    };
    struct StartCall {
        Structure structure;
        std::optional<std::string> hostApp;
        std::optional<std::string> clientSessionID;
        std::string surface;
    };

    void setLogContext(std::optional<PipelineLogContext> context) override {
        logContext = std::move(context);
    }
    RealtimeDictationV2Session startSession(Structure structure, std::optional<std::string> hostApp,
                                            std::optional<std::string> clientSessionID,
                                            std::string surface) override {
        // The call is recorded before a scripted failure is thrown, so refused starts are counted
        // too. startFailure stays in force until a test replaces it.
        starts.push_back({structure, std::move(hostApp), std::move(clientSessionID), std::move(surface)});
        if (startFailure) std::rethrow_exception(startFailure);
        return session;
    }
    RealtimeDictationV2Result uploadAndFinalize(const RealtimeDictationV2Session& started,
                                                std::span<const float> samples,
                                                const RealtimeDictationV2EventHandler& onEvent) override {
        // The service has to hand back the same session that the start gave it. Of the samples
        // only the number is kept.
        EXPECT_EQ(started, session);
        uploadedSamples = samples.size();
        return run(upload, onEvent);
    }
    RealtimeDictationV2Result finalizeLiveSession(const RealtimeDictationV2EventHandler& onEvent) override {
        ++liveFinalizes;
        return run(live, onEvent);
    }
    void cancelLiveSession() noexcept override { ++liveCancels; }

    // Each successful start returns this session, whatever identifier the scripted result carries.
    // Its last value, 80, is what the log shows as frameMs.
    RealtimeDictationV2Session session{"rt-7", "ws://127.0.0.1:1/v2/dictation/stream/rt-7", "resume-7", 80};
    Script upload;
    Script live;
    std::exception_ptr startFailure;

    std::optional<PipelineLogContext> logContext;
    std::vector<StartCall> starts;
    std::optional<std::size_t> uploadedSamples;
    int liveFinalizes = 0;
    int liveCancels = 0;

  private:
    static RealtimeDictationV2Result run(const Script& script,
                                         const RealtimeDictationV2EventHandler& onEvent) {
        for (const RealtimeDictationV2Event& event : script.events) onEvent(event);
        if (script.failure) std::rethrow_exception(script.failure);
        return script.result;
    }
};

// The orchestrator over real parts: the server clients against the stand-in on loopback, capture
// from a scripted microphone, storage and log in a temporary folder. Only the realtime client is
// scripted, as its streaming counterpart does not exist here.
class HybridTranscriptionFixture : public ServicesFixture {
  protected:
    HybridTranscriptionFixture() {
        service.setDelegate(delegate);
        service.setLogContext(context);
    }

    // Records samples through the microphone (in buffers of at most one second) and stops.
    HybridTranscriptionResult dictate(std::size_t sampleCount, Structure structure = Structure::text) {
        service.startTranscription(structure);
        deliver(sampleCount);
        return service.stopTranscription(structure);
    }
    // Splits the count into buffers of up to 16,000 samples: 40,000 become 16,000, 16,000 and
    // 8,000, and 0 delivers nothing. ASSERT_TRUE returns from this function only, so after a
    // refused buffer dictate still goes on to the stop.
    void deliver(std::size_t sampleCount) {
        for (std::size_t done = 0; done < sampleCount;) {
            const std::size_t count = std::min<std::size_t>(16'000, sampleCount - done);
            ASSERT_TRUE(microphone.deliverMono(std::vector<float>(count, 0.25f)));
            done += count;
        }
    }

    std::vector<std::string> events() {
        std::vector<std::string> names;
        for (const PipelineLogEntry& entry : allEntries())
            if (entry.category == "transcription") names.push_back(entry.event);
        return names;
    }
    std::vector<std::string> requestTargets() const {
        std::vector<std::string> targets;
        for (const standin::RecordedRequest& request : server.requests()) targets.push_back(request.target);
        return targets;
    }
    // For words of w letters the length is count * w + count - 1, so words(100) has 499
    // characters. A count of 0 gives an empty string.
    static std::string words(std::size_t count, std::string_view word = "word") {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : " ") + std::string(word);
        return text;
    }
    static std::string textReply(std::string_view text) { return nlohmann::json{{"text", text}}.dump(); }
    static std::string sessionTextReply(std::string_view text) {
        return nlohmann::json{{"sessionId", "standin-session-1"}, {"text", text}}.dump();
    }

    const PipelineLogContext context{Uuid::random(), FakeClock::kInitialUptime, "test", std::nullopt, "text",
                                     false};
    ScriptedAudioInput microphone;
    std::shared_ptr<RecordingTranscriptionDelegate> delegate =
        std::make_shared<RecordingTranscriptionDelegate>();
    // The order of these members matters. The references capture and realtime are bound while the
    // owning pointers still hold their objects; service, declared last, then takes the pointers
    // and leaves them null. Moving a unique_ptr does not move its object, so the references still
    // reach it. Being last, service is also destroyed first, before the microphone and the
    // delegate.
    std::unique_ptr<AudioCaptureService> ownedCapture =
        std::make_unique<AudioCaptureService>(microphone, log, std::string(kBundleId));
    AudioCaptureService& capture = *ownedCapture;
    std::unique_ptr<ScriptedRealtimeClient> ownedRealtime = std::make_unique<ScriptedRealtimeClient>();
    ScriptedRealtimeClient& realtime = *ownedRealtime;
    HybridTranscriptionService service{
        proxy,
        storage,
        log,
        clock,
        std::string(kBundleId),
        std::move(ownedCapture),
        std::move(ownedRealtime)};
};

}  // namespace parlendo
