/*
 * Holds the recording state of the orchestrator: it starts, cancels and takes recordings, and
 * passes log contexts, switches and results between the capture service, the clients and the
 * delegate. operationMutex_ spans a whole start or ending, while stateMutex_ guards the small
 * fields briefly and is released before any call into a service, the log or the delegate. The
 * running flag is set once the capture has started, and whichever ending clears it first owns the
 * recording; a later one finds nothing to end.
 */
#include "pipeline/HybridTranscriptionService.h"

#include "pipeline/HybridTranscriptionRoutes.h"

#include "pipeline/AudioCaptureService.h"

namespace parlendo {

namespace {
constexpr const char* kStartFunction = "startTranscription(structure:)";
constexpr const char* kCancelFunction = "cancelTranscription()";
}  // namespace

HybridTranscriptionService::HybridTranscriptionService(ProxyClient& proxy, SharedStorage& storage,
                                                       PipelineLog& log, const Clock& clock,
                                                       std::optional<std::string> bundleIdentifier,
                                                       std::unique_ptr<AudioCaptureService> audioCapture,
                                                       std::unique_ptr<RealtimeDictationV2Service> realtimeV2)
    : storage_(storage),
      log_(log),
      clock_(clock),
      bundleIdentifier_(std::move(bundleIdentifier)),
      audioCapture_(std::move(audioCapture)),
      railwayDictation_(proxy, log, clock),
      realtimeV2_(std::move(realtimeV2)),
      voxtral_(proxy, log, clock),
      geminiAudio_(proxy, log, clock) {}

HybridTranscriptionService::~HybridTranscriptionService() = default;

void HybridTranscriptionService::setDelegate(std::weak_ptr<HybridTranscriptionDelegate> delegate) {
    std::lock_guard state(stateMutex_);
    delegate_ = std::move(delegate);
}

// Turns the weak reference into a shared one under the lock. The receiver then stays alive for the
// report that follows, even if setDelegate replaces it meanwhile, and the report itself runs
// without the lock. Null when no delegate was set or its owner has released it.
std::shared_ptr<HybridTranscriptionDelegate> HybridTranscriptionService::delegate() const {
    std::lock_guard state(stateMutex_);
    return delegate_.lock();
}

void HybridTranscriptionService::setLogContext(std::optional<PipelineLogContext> context) {
    {
        std::lock_guard state(stateMutex_);
        // Copied rather than moved, because the same context still goes to five services below;
        // only the last of those calls may move it.
        logContext_ = context;
    }
    // Handed over at once rather than from a background task, so that the contexts of two
    // dictations in quick succession cannot reach a service out of order.
    audioCapture_->setLogContext(context);
    railwayDictation_.setLogContext(context);
    realtimeV2_->setLogContext(context);
    voxtral_.setLogContext(context);
    geminiAudio_.setLogContext(std::move(context));
}

std::optional<PipelineLogContext> HybridTranscriptionService::logContext() const {
    std::lock_guard state(stateMutex_);
    return logContext_;
}

bool HybridTranscriptionService::requestMicrophonePermission() { return audioCapture_->openInput(); }

bool HybridTranscriptionService::isTranscribing() const {
    std::lock_guard state(stateMutex_);
    return isTranscribing_;
}

void HybridTranscriptionService::setUseExperimentalRealtimeV2(bool enabled) {
    std::lock_guard state(stateMutex_);
    useExperimentalRealtimeV2_ = enabled;
}

void HybridTranscriptionService::setUseExperimentalRealtimeV2LiveSession(bool enabled) {
    std::lock_guard state(stateMutex_);
    useExperimentalRealtimeV2LiveSession_ = enabled;
}

void HybridTranscriptionService::setLastAppleText(std::string text) {
    std::lock_guard state(stateMutex_);
    lastAppleText_ = std::move(text);
}

void HybridTranscriptionService::startTranscription(Structure structure) {
    // Held to the end, the delegate's report included, so that a stop waiting for this start
    // finds the recording running and reports after the start's empty partial text.
    std::lock_guard operation(operationMutex_);
    {
        std::lock_guard state(stateMutex_);
        // Thrown before any state is touched, so a second start leaves the running recording, its
        // switches and its on-device text as they are.
        if (isTranscribing_) throw HybridTranscriptionError::alreadyTranscribing();
    }
    log_.info("hybrid.start", "transcription", logContext(),
              {{"structure", PipelineLogValue::string(std::string(structure.rawValue()))},
               {"mode", PipelineLogValue::string("direct-voxtral")}},
              kStartFunction);
    {
        std::lock_guard state(stateMutex_);
        // Drops what an earlier dictation left. A text or switch set before this point is lost, so
        // it counts for this dictation only when set afterwards.
        lastAppleText_.clear();
        useExperimentalRealtimeV2_ = false;
        useExperimentalRealtimeV2LiveSession_ = false;
    }
    try {
        audioCapture_->startRecording();
    } catch (const std::exception& error) {
        log_.log("hybrid.startFailed", PipelineLogLevel::error, "transcription", logContext(), error.what(),
                 {}, kStartFunction);
        // The running flag is still false here, so a failed start can simply be tried again, and a
        // stop after it throws notTranscribing.
        throw;
    }
    {
        std::lock_guard state(stateMutex_);
        // Set only after the capture runs. No stop can slip in between, as it waits for
        // operationMutex_, but isTranscribing() answers false until this line.
        isTranscribing_ = true;
    }
    if (const auto receiver = delegate()) receiver->didUpdatePartialText("");
}

void HybridTranscriptionService::cancelTranscription() noexcept {
    // An entry is written only when a recording was really ended; a cancel that comes after a stop
    // has taken the samples does nothing.
    if (endRecording(false))
        log_.info("hybrid.cancelled", "transcription", logContext(), {}, kCancelFunction);
}

CapturedSamples HybridTranscriptionService::takeRecording() noexcept {
    std::optional<CapturedSamples> samples = endRecording(true);
    // Null here means that no dictation was running, and nothing is logged. If one was running but
    // the capture gave null, the caller gets null too, with a logged count of 0.
    if (!samples) return nullptr;
    const auto count = *samples ? static_cast<std::int64_t>((*samples)->size()) : 0;
    log_.info("hybrid.taken", "transcription", logContext(),
              {{"sampleCount", PipelineLogValue::integer(count)}}, "takeRecording()");
    return *samples;
}

// The optional tells whether a dictation was running and the pointer inside carries the samples:
// nullopt when none ran, a null pointer after a cancel, the capture's samples when they are kept.
std::optional<CapturedSamples> HybridTranscriptionService::endRecording(bool keepSamples) noexcept {
    std::lock_guard operation(operationMutex_);
    {
        std::lock_guard state(stateMutex_);
        if (!isTranscribing_) return std::nullopt;
        isTranscribing_ = false;
    }
    // Removed before the capture ends, the reverse of a stop's order: nothing is to be transcribed
    // here, so late chunks need no receiver.
    audioCapture_->setChunkHandler({});
    CapturedSamples samples;
    if (keepSamples) {
        samples = audioCapture_->stopRecording();
    } else {
        audioCapture_->cancelRecording();
    }
    bool wasLiveSession = false;
    {
        std::lock_guard state(stateMutex_);
        // Read and reset in one locked step, so the session is cancelled once. The cancel runs
        // without stateMutex_ but still under operationMutex_, so a new start has to wait until it
        // has returned.
        wasLiveSession = useExperimentalRealtimeV2LiveSession_;
        useExperimentalRealtimeV2LiveSession_ = false;
    }
    if (wasLiveSession) realtimeV2_->cancelLiveSession();
    return samples;
}

void HybridTranscriptionService::logComplete(const HybridTranscriptionResult& result,
                                             std::string_view rawReply,
                                             std::optional<std::int64_t> voxtralLatencyMs,
                                             std::optional<std::string_view> pipeline, const char* function) {
    PipelineLogMetadata metadata{{"method", PipelineLogValue::string(result.method)},
                                 {"totalLatencyMs", PipelineLogValue::integer(result.latencyMs)},
                                 {"rawLen", characterCount(rawReply)},
                                 {"resultLen", characterCount(result.text)}};
    // An absent value leaves its key out altogether, so the keys of this entry differ between the
    // routes.
    if (voxtralLatencyMs) metadata.emplace("voxtralLatencyMs", PipelineLogValue::integer(*voxtralLatencyMs));
    if (pipeline) metadata.emplace("pipeline", PipelineLogValue::string(std::string(*pipeline)));
    log_.info("hybrid.complete", "transcription", logContext(), metadata, function);
}

void HybridTranscriptionService::reportComplete(const HybridTranscriptionResult& result) {
    // With no receiver the report is dropped, but the result still reaches the caller as the
    // return value.
    if (const auto receiver = delegate()) receiver->didComplete(result);
}

}  // namespace parlendo
