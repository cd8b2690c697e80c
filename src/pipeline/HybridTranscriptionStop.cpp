/*
 * Ends the running recording, or accepts a finished one, and carries its samples through the
 * routes until one settles a text. Both entries build the same input and meet in transcribe, which
 * chooses between the realtime and the server routes. The step that settles a result also reports
 * it, so the callers above only pass it on. Failures travel as exceptions to the route runners,
 * which decide between another route, the empty no-speech result and the final failure.
 * operationMutex_ is released once the samples are taken, before any route runs.
 */
#include "pipeline/HybridTranscriptionRoutes.h"
#include "services/Latency.h"
#include "services/ProxyError.h"
#include "support/Text.h"

namespace parlendo {

namespace {

constexpr const char* kStopFunction = "stopTranscription(structure:)";

bool isUnauthorized(const std::exception& error) {
    // The pointer form of the cast gives null for other exception types instead of throwing, so
    // any error may be passed in.
    const auto* proxyError = dynamic_cast<const ProxyError*>(&error);
    return proxyError != nullptr && proxyError->kind() == ProxyError::Kind::unauthorized;
}

// The server's answer that the recording holds no speech: an empty transcript, or its error
// "no_speech". Another route would hear the same silence.
bool heardNoSpeech(const std::exception& error) {
    // An error of this type is decided here whatever its kind; it does not go on to the proxy
    // check below.
    if (const auto* railway = dynamic_cast<const RailwayDictationError*>(&error))
        return railway->kind() == RailwayDictationError::Kind::emptyTranscription;
    const auto* proxyError = dynamic_cast<const ProxyError*>(&error);
    return proxyError != nullptr && proxyError->kind() == ProxyError::Kind::upstreamError &&
           proxyError->errorCode() == "no_speech";
}

}  // namespace

HybridTranscriptionResult HybridTranscriptionService::stopTranscription(Structure structure,
                                                                        const StoppedHandler& stopped) {
    StopInput input{.samples = nullptr, .structure = structure};
    bool wasLiveSession = false;
    {
        // Waits for a start still opening the microphone, so that its recording is the one stopped.
        std::lock_guard operation(operationMutex_);
        {
            std::lock_guard state(stateMutex_);
            if (!isTranscribing_) throw HybridTranscriptionError::notTranscribing();
            // Read after the wait for a start in progress, so that wait does not count towards the
            // latency. The flag is cleared under the same locks as its check, so of two stops
            // arriving together the second throws notTranscribing.
            input.stopStart = clock_.uptime();
            isTranscribing_ = false;
        }
        // The capture is stopped while the chunk handler is still set, so chunks handed over until
        // then still reach it.
        input.samples = audioCapture_->stopRecording();
        audioCapture_->setChunkHandler({});
        std::lock_guard state(stateMutex_);
        // Copied while operationMutex_ is held: after its release a new start may reset the switch
        // while this stop is still working.
        wasLiveSession = useExperimentalRealtimeV2LiveSession_;
        useExperimentalRealtimeV2LiveSession_ = false;
    }
    // The cast comes before the division to keep fractions: 8000 samples give 0.5 s and 48000 give
    // 3.0 s.
    input.audioDuration = static_cast<double>(input.samples->size()) / kSampleRate;
    log_.info("hybrid.stopped", "transcription", logContext(),
              {{"sampleCount", PipelineLogValue::integer(static_cast<std::int64_t>(input.samples->size()))},
               {"audioSec", PipelineLogValue::real(input.audioDuration)}},
              kStopFunction);
    // Called with neither mutex held. An exception from the handler ends the stop before any route
    // has run.
    if (stopped) stopped(input.samples);
    return transcribe(input, wasLiveSession);
}

HybridTranscriptionResult HybridTranscriptionService::transcribeRecording(CapturedSamples samples,
                                                                          Structure structure) {
    // The latency of a retry counts from this call, not from the original dictation. The samples
    // must not be null, since their size is read on the next line.
    StopInput input{.samples = std::move(samples), .structure = structure, .stopStart = clock_.uptime()};
    input.audioDuration = static_cast<double>(input.samples->size()) / kSampleRate;
    log_.info("hybrid.retry", "transcription", logContext(),
              {{"sampleCount", PipelineLogValue::integer(static_cast<std::int64_t>(input.samples->size()))},
               {"audioSec", PipelineLogValue::real(input.audioDuration)}},
              "transcribeRecording(samples:structure:)");
    // A finished recording has no live session behind it, but the realtime switch can still send
    // it through a new upload session.
    return transcribe(input, false);
}

HybridTranscriptionResult HybridTranscriptionService::transcribe(const StopInput& input,
                                                                 bool wasLiveSession) {
    // An empty recording skips both families of routes and is settled from the on-device
    // transcript, if there is one.
    if (input.samples->empty()) return finishEmptyRecording(input);
    const bool strictMode = storage_.isRealtimeV2StrictMode();
    bool useRealtime = false;
    {
        std::lock_guard state(stateMutex_);
        useRealtime = useExperimentalRealtimeV2_;
    }
    HybridTranscriptionResult result =
        useRealtime ? runRealtimeRoutes(input, wasLiveSession, strictMode) : runServerRoutes(input);
    // Delivered: the capture need not keep the recording (115 MB at the limit) until the next start.
    // A failed dictation keeps it there.
    audioCapture_->releaseSamples(input.samples);
    return result;
}

HybridTranscriptionResult HybridTranscriptionService::finishEmptyRecording(const StopInput& input) {
    std::string onDeviceText;
    {
        std::lock_guard state(stateMutex_);
        onDeviceText = text::trimWhitespaceAndNewlines(lastAppleText_);
    }
    // Stays as it is when there is no on-device text either: an empty text with latency 0, still
    // reported as a completion.
    HybridTranscriptionResult result("", "", "empty", 0, false);
    if (!onDeviceText.empty()) {
        try {
            GeminiTranscriptionResult formatted = geminiAudio_.formatText(onDeviceText, input.structure);
            result = HybridTranscriptionResult(std::move(formatted.text), onDeviceText, "apple+gemini",
                                               latencyMilliseconds(input.stopStart, clock_.uptime()), false);
        } catch (const std::exception&) {
            // A failed formatting does not fail the stop: the trimmed text is delivered
            // unformatted, under the plain method name.
            result = HybridTranscriptionResult(onDeviceText, onDeviceText, "apple",
                                               latencyMilliseconds(input.stopStart, clock_.uptime()), false);
        }
    }
    reportComplete(result);
    return result;
}

HybridTranscriptionResult HybridTranscriptionService::runServerRoutes(const StopInput& input) {
    try {
        return transcribeViaRailwaySession(input);
    } catch (const std::exception& error) {
        // Tested before the fallback, so silence costs one request rather than two and ends as an
        // empty result instead of an error.
        if (heardNoSpeech(error)) return finishNoSpeech(input, error);
        log_.log("hybrid.railwaySession.failed", PipelineLogLevel::warning, "transcription", logContext(),
                 error.what(), {}, kStopFunction);
    }
    try {
        return transcribeViaLegacyPipeline(input);
    } catch (const std::exception& error) {
        if (heardNoSpeech(error)) return finishNoSpeech(input, error);
        // Has to be called inside this handler: finishWithFailure may rethrow with a bare throw,
        // which needs the exception still in flight.
        return finishWithFailure(input, error);
    }
}

HybridTranscriptionResult HybridTranscriptionService::finishNoSpeech(const StopInput& input,
                                                                     const std::exception& error) {
    log_.log("hybrid.noSpeech", PipelineLogLevel::info, "transcription", logContext(), error.what(), {},
             kStopFunction);
    // Unlike an empty recording this one carries a real latency, because the server was asked. The
    // delegate gets didComplete with an empty text, not didFail.
    HybridTranscriptionResult result("", "", "empty", latencyMilliseconds(input.stopStart, clock_.uptime()),
                                     false);
    reportComplete(result);
    return result;
}

// Refused credentials end the stop in either mode and are not logged here, as finishWithFailure
// logs the error it is given. Any other failure is logged as a warning and is final only in strict
// mode.
bool HybridTranscriptionService::realtimeFailureIsFinal(const std::exception& error, bool strictMode) {
    if (isUnauthorized(error)) return true;
    log_.log("hybrid.experimentalV2.failed", PipelineLogLevel::warning, "transcription", logContext(),
             error.what(), {}, kStopFunction);
    return strictMode;
}

HybridTranscriptionResult HybridTranscriptionService::runRealtimeRoutes(const StopInput& input,
                                                                        bool wasLiveSession,
                                                                        bool strictMode) {
    // Without strict mode a live session that fails is followed by an upload of the whole
    // recording and, if that fails too, by the server routes. With strict mode the first failure
    // ends the stop.
    if (wasLiveSession) {
        try {
            const RealtimeDictationV2Result live = realtimeV2_->finalizeLiveSession(realtimeEventHandler());
            return finalizeExperimentalRealtimeV2Result(live, input);
        } catch (const std::exception& error) {
            if (realtimeFailureIsFinal(error, strictMode)) return finishWithFailure(input, error);
        }
        // The live stream is lost; the finished recording can still go through a new session.
        try {
            return transcribeViaExperimentalRealtimeV2(input);
        } catch (const std::exception& error) {
            // Reached only without strict mode, which would have ended the stop at the live
            // failure, so every error here just leads on to the server routes.
            log_.log("hybrid.experimentalV2.uploadFallbackFailed", PipelineLogLevel::warning, "transcription",
                     logContext(), error.what(), {}, kStopFunction);
        }
        return runServerRoutes(input);
    }
    try {
        return transcribeViaExperimentalRealtimeV2(input);
    } catch (const std::exception& error) {
        if (realtimeFailureIsFinal(error, strictMode)) return finishWithFailure(input, error);
    }
    return runServerRoutes(input);
}

// Called while error is being handled: either answers from the on-device transcript or reports
// the failure and rethrows error itself.
HybridTranscriptionResult HybridTranscriptionService::finishWithFailure(const StopInput& input,
                                                                        const std::exception& error) {
    log_.log("hybrid.voxtral.failed", PipelineLogLevel::error, "transcription", logContext(), error.what(),
             {}, kStopFunction);
    std::string onDeviceText;
    {
        std::lock_guard state(stateMutex_);
        onDeviceText = text::trimWhitespaceAndNewlines(lastAppleText_);
    }
    if (onDeviceText.empty()) {
        if (const auto receiver = delegate()) receiver->didFail(error);
        // The bare throw keeps the original exception type for the caller; throwing error by name
        // would cut it down to std::exception.
        throw;
    }
    if (const auto receiver = delegate()) receiver->didFallBackToOffline();
    std::string corrected = storage_.applyCustomWords(onDeviceText);
    const std::int64_t latency = latencyMilliseconds(input.stopStart, clock_.uptime());
    log_.warning("hybrid.offlineFallback", "transcription", logContext(),
                 {{"method", PipelineLogValue::string("apple")},
                  {"resultLen", characterCount(corrected)},
                  {"totalLatencyMs", PipelineLogValue::integer(latency)}},
                 kStopFunction);
    // The corrected on-device text stands as both raw and final text; no formatting is requested
    // on this path.
    HybridTranscriptionResult result(corrected, corrected, "apple", latency, true);
    reportComplete(result);
    return result;
}

}  // namespace parlendo
