#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/PipelineLog.h"
#include "formats/Structure.h"
#include "pipeline/AudioCaptureService.h"
#include "pipeline/HybridTranscriptionDelegate.h"
#include "pipeline/HybridTranscriptionError.h"
#include "pipeline/HybridTranscriptionResult.h"
#include "realtime/RealtimeDictationV2Service.h"
#include "services/GeminiAudioService.h"
#include "services/ProxyClient.h"
#include "services/RailwayDictationService.h"
#include "services/VoxtralService.h"
#include "storage/SharedStorage.h"
#include "support/Clock.h"

namespace parlendo {

// The transcription orchestrator: records one dictation at a time and, at its stop, turns the
// samples into raw and polished text. The batch session of the dictation server comes first, the
// plain transcription with local formatting after any failure of it, and the realtime routes only
// when their switch is on (nothing in the program turns it on).
//
// Thread-safe. start, stop and cancel block until done; reports to the delegate are made from
// inside them. A start (its report included), a cancel and the first steps of a stop (up to taking
// the samples) are serialised, so a stop that arrives while its start is still opening the
// microphone waits for that start and then stops what it started. Once a stop holds its samples a
// new start is accepted while the text is still being produced; the stop's own reports are made
// without holding anything. As the start's report may wait for the main thread, none of the three
// may be called from there.
class HybridTranscriptionService {
  public:
    static constexpr double kSampleRate = 16000.0;

    // Builds the three server clients over proxy; owns the capture service and the realtime client.
    // bundleIdentifier is the application's own, sent as the realtime session's host application.
    HybridTranscriptionService(ProxyClient& proxy, SharedStorage& storage, PipelineLog& log,
                               const Clock& clock, std::optional<std::string> bundleIdentifier,
                               std::unique_ptr<AudioCaptureService> audioCapture,
                               std::unique_ptr<RealtimeDictationV2Service> realtimeV2);
    ~HybridTranscriptionService();
    HybridTranscriptionService(const HybridTranscriptionService&) = delete;
    HybridTranscriptionService& operator=(const HybridTranscriptionService&) = delete;

    void setDelegate(std::weak_ptr<HybridTranscriptionDelegate> delegate);
    // Kept for the orchestrator's own entries and handed to the capture service and every client.
    void setLogContext(std::optional<PipelineLogContext> context);

    bool isAvailable() const { return true; }
    bool isReady() const { return isAvailable(); }
    // Linux asks no question before recording: access is granted when the microphone opens, and
    // the stream opened here is the one the next start starts.
    bool requestMicrophonePermission();

    // Throws HybridTranscriptionError::alreadyTranscribing, or the capture's error unchanged.
    void startTranscription(Structure structure);
    // Receives the recording a stop took, before any route runs with it.
    using StoppedHandler = std::function<void(const CapturedSamples&)>;
    // Throws HybridTranscriptionError::notTranscribing, or the error of the last route that failed
    // (after reporting it with didFail). A route the server answers with no speech gives the empty
    // result at once.
    HybridTranscriptionResult stopTranscription(Structure structure, const StoppedHandler& stopped = {});
    // Sends a finished recording (one kept from a failed stop) through the routes a stop uses,
    // reporting to the delegate as a stop does. The capture is not touched.
    HybridTranscriptionResult transcribeRecording(CapturedSamples samples, Structure structure);
    // Abandons a running dictation: its samples are discarded and nothing is reported.
    void cancelTranscription() noexcept;
    // Ends a running dictation without transcribing it, for the program's quit: what it recorded
    // (null when none runs). Nothing is reported.
    CapturedSamples takeRecording() noexcept;

    bool isTranscribing() const;

    // The switched-off routes: the realtime routes and the on-device transcript. A start turns
    // both realtime switches off again; nothing in the program turns them on.
    void setUseExperimentalRealtimeV2(bool enabled);
    void setUseExperimentalRealtimeV2LiveSession(bool enabled);
    void setLastAppleText(std::string text);

    // Whether a formatted text has shrunk so far against its raw transcript that it is likely a
    // summary: at least 40 raw words and 45 s of audio, and then fewer than 55 % of the words or
    // of the characters left (a formatted text without words always is).
    static bool isOverCompressed(std::string_view rawText, std::string_view formattedText,
                                 double audioSeconds);

  private:
    struct StopInput;

    std::shared_ptr<HybridTranscriptionDelegate> delegate() const;
    std::optional<PipelineLogContext> logContext() const;

    // Routes of a stop; each reports its own result with didComplete.
    // Ends the running dictation's capture and live session, keeping its samples or discarding
    // them; nothing when none runs.
    std::optional<CapturedSamples> endRecording(bool keepSamples) noexcept;
    HybridTranscriptionResult transcribe(const StopInput& input, bool wasLiveSession);
    HybridTranscriptionResult finishEmptyRecording(const StopInput& input);
    // The server heard nothing: the empty result, as for a recording without samples.
    HybridTranscriptionResult finishNoSpeech(const StopInput& input, const std::exception& error);
    HybridTranscriptionResult runRealtimeRoutes(const StopInput& input, bool wasLiveSession, bool strictMode);
    HybridTranscriptionResult runServerRoutes(const StopInput& input);
    // Whether a realtime failure ends the stop (else the next route is tried); logs it when not
    // a refusal of the credentials.
    bool realtimeFailureIsFinal(const std::exception& error, bool strictMode);
    HybridTranscriptionResult finishWithFailure(const StopInput& input, const std::exception& error);

    HybridTranscriptionResult transcribeViaRailwaySession(const StopInput& input);
    HybridTranscriptionResult transcribeViaLegacyPipeline(const StopInput& input);
    HybridTranscriptionResult transcribeViaExperimentalRealtimeV2(const StopInput& input);
    HybridTranscriptionResult finalizeExperimentalRealtimeV2Result(const RealtimeDictationV2Result& result,
                                                                   const StopInput& input);
    RealtimeDictationV2EventHandler realtimeEventHandler();

    // Reports the raw transcript and the start of polishing, then polishes it; a failed polish is
    // logged and answered with nothing.
    std::optional<std::string> polishAfterReporting(const std::string& rawText,
                                                    const std::function<std::string()>& polish,
                                                    const char* function);
    // The result of the batch or legacy route once its polish has returned or failed: the polish
    // when the guard accepts it (method + "+gemini"), else the raw transcript (method).
    // rawReply and transcriptionLatencyMs describe the server's transcript for the log.
    HybridTranscriptionResult settlePolish(const std::string& rawText,
                                           const std::optional<std::string>& polished,
                                           std::string_view rawReply, std::int64_t transcriptionLatencyMs,
                                           const std::string& method, const StopInput& input,
                                           const char* function);
    // The guard's verdict on a returned polish, logged when it rejects the text; pipeline names
    // the route in the warning when given.
    bool rejectsPolish(std::string_view rawText, std::string_view polishedText, double audioSeconds,
                       std::optional<std::string_view> pipeline, const char* function);
    // "hybrid.complete" for a settled result: rawReply is the transcript as the server sent it;
    // the batch and legacy routes add their transcription's latency, the realtime route its name.
    void logComplete(const HybridTranscriptionResult& result, std::string_view rawReply,
                     std::optional<std::int64_t> voxtralLatencyMs, std::optional<std::string_view> pipeline,
                     const char* function);
    void reportComplete(const HybridTranscriptionResult& result);

    SharedStorage& storage_;
    PipelineLog& log_;
    const Clock& clock_;
    const std::optional<std::string> bundleIdentifier_;
    const std::unique_ptr<AudioCaptureService> audioCapture_;
    RailwayDictationService railwayDictation_;
    const std::unique_ptr<RealtimeDictationV2Service> realtimeV2_;
    VoxtralService voxtral_;
    GeminiAudioService geminiAudio_;

    // Held across a whole start and the first steps of a stop or a cancel; taken before stateMutex_.
    std::mutex operationMutex_;
    mutable std::mutex stateMutex_;
    bool isTranscribing_ = false;
    bool useExperimentalRealtimeV2_ = false;
    bool useExperimentalRealtimeV2LiveSession_ = false;
    std::string lastAppleText_;
    std::optional<PipelineLogContext> logContext_;
    std::weak_ptr<HybridTranscriptionDelegate> delegate_;
};

}  // namespace parlendo
