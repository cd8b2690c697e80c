/*
 * Runs one microphone recording at a time and keeps its samples for whoever asks after the stop. A
 * recording may be prepared by openInput, is begun by startRecording and ends in stopRecording or
 * cancelRecording; in between, the stream's tap feeds the collector on the audio thread. The stop
 * takes the samples out of the collector into capturedSamples_, which the getters share. Every
 * change of stream_, streamOpened_ and isRecording_ is made under mutex_, and methods ending in
 * Locked expect the caller to hold it.
 */
#include "pipeline/AudioCaptureService.h"

#include <exception>
#include <system_error>
#include <utility>

#include "pipeline/RealtimeAudioSampleCollector.h"

namespace parlendo {

namespace {

constexpr std::string_view kCategory = "audio";
// The capture method named in the log, kept as the log's readers know it.
constexpr std::string_view kCaptureMethod = "AVAudioEngine";

// One shared empty store stands for "no samples", so capturedSamples_ can be dereferenced without
// a null check and resetting it allocates nothing after the first call.
const CapturedSamples& noSamples() {
    static const CapturedSamples empty = std::make_shared<const SampleStore>();
    return empty;
}

// A microphone that reports no rate or no channels cannot be opened with its own format.
bool isUsable(AudioFormat format) { return format.sampleRate != 0.0 && format.channelCount > 0; }

}  // namespace

AudioCaptureError::AudioCaptureError(Kind kind, std::string reason, std::string description)
    : Error("Parlendo.AudioCaptureError", static_cast<long>(kind), std::move(description)),
      kind_(kind),
      reason_(std::move(reason)) {}

AudioCaptureError AudioCaptureError::audioSessionFailed(std::string reason) {
    // Built in a statement of its own: within one argument list, reading reason and moving from it
    // would have no fixed order, and the text could lose its reason.
    std::string description = "Audio session failed: " + reason;
    return AudioCaptureError(Kind::audioSessionFailed, std::move(reason), std::move(description));
}

AudioCaptureError AudioCaptureError::engineStartFailed(std::string reason) {
    std::string description = "Audio engine failed: " + reason;
    return AudioCaptureError(Kind::engineStartFailed, std::move(reason), std::move(description));
}

AudioCaptureError AudioCaptureError::notAuthorized() {
    return AudioCaptureError(Kind::notAuthorized, {}, "Microphone access not authorized");
}

AudioCaptureError AudioCaptureError::alreadyRecording() {
    return AudioCaptureError(Kind::alreadyRecording, {}, "Already recording");
}

AudioCaptureError AudioCaptureError::notRecording() {
    return AudioCaptureError(Kind::notRecording, {}, "Not currently recording");
}

AudioCaptureService::AudioCaptureService(AudioInput& input, PipelineLog& log,
                                         std::optional<std::string> bundleIdentifier)
    : input_(input),
      log_(log),
      bundleIdentifier_(std::move(bundleIdentifier)),
      collector_(std::make_shared<RealtimeAudioSampleCollector>()),
      capturedSamples_(noSamples()) {}

AudioCaptureService::~AudioCaptureService() {
    std::lock_guard lock(mutex_);
    tearDownStreamLocked();
}

bool AudioCaptureService::isRecording() const {
    std::lock_guard lock(mutex_);
    return isRecording_;
}

CapturedSamples AudioCaptureService::recordedSamples() const {
    std::lock_guard lock(mutex_);
    return capturedSamples_;
}

double AudioCaptureService::capturedDuration() const {
    std::lock_guard lock(mutex_);
    // Counts samples at the 16 kHz target rate, not the microphone's: 40,000 samples are 2.5
    // seconds.
    return static_cast<double>(capturedSamples_->size()) / kTargetSampleRate;
}

void AudioCaptureService::setLogContext(std::optional<PipelineLogContext> context) {
    std::lock_guard lock(mutex_);
    logContext_ = std::move(context);
}

// Goes straight to the collector without taking mutex_, so it does not wait for a start or stop
// under way.
void AudioCaptureService::setChunkHandler(AudioChunkHandler handler) {
    collector_->setChunkHandler(std::move(handler));
}

void AudioCaptureService::startRecording() {
    static constexpr const char* kFunction = "startRecording()";
    std::lock_guard lock(mutex_);
    // Thrown before anything is touched, so the running recording and its samples go on
    // undisturbed.
    if (isRecording_) throw AudioCaptureError::alreadyRecording();

    isKeyboardExtension_ = bundleIdentifier_ && bundleIdentifier_->find("keyboard") != std::string::npos;
    log_.info("audioCapture.start", kCategory, logContext_,
              {{"isKeyboardExtension", PipelineLogValue::boolean(isKeyboardExtension_)},
               {"captureMethod", PipelineLogValue::string(std::string(kCaptureMethod))}},
              kFunction);

    // Dropped before the stream is tried, so after a failed start recordedSamples is empty rather
    // than the previous recording.
    capturedSamples_ = noSamples();
    collector_->reset();
    // The flag is used up here: whether this start succeeds or fails, a later one cannot take the
    // stream for freshly opened.
    const bool opened = std::exchange(streamOpened_, false);
    AudioFormat tapFormat;
    if (opened) {
        tapFormat = stream_->inputFormat();
    } else {
        // The previous stream is stopped and closed before its replacement opens.
        tearDownStreamLocked();
        stream_ = input_.makeStream();
        tapFormat = stream_->inputFormat();
        if (!isUsable(tapFormat)) {
            log_.warning("audioCapture.invalidFormat", kCategory, logContext_,
                         {{"sampleRate", PipelineLogValue::real(tapFormat.sampleRate)},
                          {"channelCount", PipelineLogValue::integer(tapFormat.channelCount)}},
                         kFunction);
            // The rate divides below and configures the collector, so it must not stay 0. With the
            // fallback of 48,000 Hz the logged ratio is 16,000 / 48,000, about 0.33.
            tapFormat = kFallbackFormat;
        }
    }

    const double rate = tapFormat.sampleRate;
    // The collector is made ready before the stream starts, because the tap may deliver its first
    // buffer before start has even returned.
    collector_->configure(rate, kMaxSamples);
    collector_->beginCapture();
    log_.debug("audioCapture.engineSetup", kCategory, logContext_,
               {{"inputSampleRate", PipelineLogValue::real(rate)},
                {"targetSampleRate", PipelineLogValue::real(kTargetSampleRate)},
                {"resampleRatio", PipelineLogValue::real(kTargetSampleRate / rate)},
                {"maxCapturedSeconds", PipelineLogValue::real(kMaxCapturedSeconds)}},
               kFunction);

    // A stream from openInput already has its tap, installed there with the format it reported.
    if (!opened) installTapLocked(tapFormat);
    try {
        stream_->start();
    } catch (const std::exception& startError) {
        const std::string description = startError.what();
        // After a failure no stream is kept, so the next start makes a new one instead of retrying
        // this one. isRecording_ is still false, which lets that start through.
        tearDownStreamLocked();
        collector_->reset();
        log_.log("audioCapture.engineStartFailed", PipelineLogLevel::error, kCategory, logContext_,
                 description, {}, kFunction);
        throw AudioCaptureError::engineStartFailed(description);
    }

    // Set only once the stream runs; until then a stop or cancel would find nothing to end.
    isRecording_ = true;
    log_.info("audioCapture.started", kCategory, logContext_,
              {{"method", PipelineLogValue::string(std::string(kCaptureMethod))}}, kFunction);
}

bool AudioCaptureService::openInput() noexcept {
    std::lock_guard lock(mutex_);
    if (isRecording_) return true;
    // A stream opened earlier and never started is closed too, so each call asks the microphone
    // anew instead of repeating an old answer.
    tearDownStreamLocked();
    try {
        stream_ = input_.makeStream();
        const AudioFormat format = stream_->inputFormat();
        // Unlike startRecording, this does not turn to the fallback format: a microphone without a
        // usable format counts as one that cannot be had.
        if (!isUsable(format)) {
            tearDownStreamLocked();
            return false;
        }
        installTapLocked(format);
        stream_->open();
        // Set last, since tearDownStreamLocked clears it and a throw from any step above must
        // leave it false.
        streamOpened_ = true;
        return true;
    } catch (...) {
        // Whatever was thrown, the half-made stream goes and the caller learns only that opening
        // failed.
        tearDownStreamLocked();
        return false;
    }
}

void AudioCaptureService::installTapLocked(AudioFormat format) {
    // The tap holds the collector, never the service: the audio thread touches nothing else.
    stream_->installTap(format, kTapBufferFrames,
                        [collector = collector_](const AudioBuffer& buffer) { collector->collect(buffer); });
}

CapturedSamples AudioCaptureService::stopRecording() noexcept {
    static constexpr const char* kFunction = "stopRecording()";
    std::lock_guard lock(mutex_);
    // A stop without a recording returns the empty store, not the last recording, which
    // recordedSamples still holds.
    if (!isRecording_) return noSamples();

    isRecording_ = false;
    // Delivery ends here: once stop has returned no tap call runs, so the samples below are whole.
    stream_->stop();
    stream_->removeTap();
    try {
        // The move leaves stream_ null, which makes the next start open a new stream. The thread
        // owns the old one and destroys it; closing_ is idle at this point, because the start that
        // led here, or the openInput before it, joined it.
        closing_ = std::jthread([stream = std::move(stream_)]() mutable { stream.reset(); });
    } catch (const std::system_error&) {
        // No thread to be had: the stream was closed here, as the thread would have.
    }
    // Comes after the stream's stop, since buffers still arriving would otherwise be missing from
    // the result.
    RealtimeAudioSampleCollector::FinishedCapture finished = collector_->finishCapture();
    capturedSamples_ = std::make_shared<const SampleStore>(std::move(finished.samples));

    const auto sampleCount = static_cast<std::int64_t>(capturedSamples_->size());
    if (finished.didHitMaxDuration) {
        log_.warning("audioCapture.maxDurationReached", kCategory, logContext_,
                     {{"maxCapturedSeconds", PipelineLogValue::real(kMaxCapturedSeconds)},
                      {"sampleCount", PipelineLogValue::integer(sampleCount)}},
                     kFunction);
    }
    log_.info("audioCapture.stopped", kCategory, logContext_,
              {{"sampleCount", PipelineLogValue::integer(sampleCount)},
               {"durationSec", PipelineLogValue::real(static_cast<double>(sampleCount) / kTargetSampleRate)}},
              kFunction);
    return capturedSamples_;
}

void AudioCaptureService::cancelRecording() noexcept {
    std::lock_guard lock(mutex_);
    // A stream that openInput opened but nobody started is left open for the next start.
    if (!isRecording_) return;

    isRecording_ = false;
    tearDownStreamLocked();
    // Follows the teardown, so no tap call can add samples to the collector after it was emptied.
    collector_->reset();
    capturedSamples_ = noSamples();
    log_.info("audioCapture.cancelled", kCategory, logContext_, {}, "cancelRecording()");
}

void AudioCaptureService::clearCapturedSamples() noexcept {
    std::lock_guard lock(mutex_);
    collector_->clearSamples();
    capturedSamples_ = noSamples();
}

void AudioCaptureService::releaseSamples(const CapturedSamples& delivered) noexcept {
    std::lock_guard lock(mutex_);
    // Compares the pointers, not the samples: if another recording has replaced the delivered one
    // since, the newer one stays.
    if (capturedSamples_ == delivered) capturedSamples_ = noSamples();
}

void AudioCaptureService::tearDownStreamLocked() noexcept {
    streamOpened_ = false;
    // Joined before stream_ is looked at: after a stop stream_ is null while the old stream may
    // still be closing, and returning early would let two overlap.
    if (closing_.joinable()) closing_.join();
    if (!stream_) return;
    stream_->stop();
    stream_->removeTap();
    stream_.reset();
}

}  // namespace parlendo
