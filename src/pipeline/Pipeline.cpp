/*
 * Turns start, stop, retry and format calls into queue jobs that drive the hybrid service and
 * report to the delegate. A stop and a retry share one path: transcribeAndComplete runs the
 * request, completeStop saves and delivers the text, and keepFailedRecording puts the samples on
 * disk when the request throws. Between those steps the samples wait in pendingRecording_, which,
 * like the recording flag, format, log context and delegate, is read and written under mutex_. The
 * lock is let go before the service, the store or the delegate is called. After shutDown no
 * delegate is accepted, and a recording still running is kept instead of transcribed.
 */
#include "pipeline/Pipeline.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "diagnostics/PipelineLog.h"
#include "formats/FormatCatalog.h"
#include "pipeline/CharacterCount.h"
#include "pipeline/HybridTranscriptionService.h"
#include "pipeline/PipelineError.h"
#include "pipeline/PipelineHybridDelegate.h"
#include "pipeline/PipelineQueue.h"
#include "platform/SystemSettingsOpener.h"
#include "services/Latency.h"
#include "services/ProxyError.h"
#include "storage/SharedStorage.h"
#include "support/Clock.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr const char* kStartFunction = "startRecording(sessionId:trigger:)";
constexpr const char* kStopFunction = "stopRecording()";
constexpr const char* kRetryFunction = "retryRecording(_:)";
// How long the keep-alive task sleeps between looks at its stop token.
constexpr auto kKeepAliveInterval = std::chrono::milliseconds(100);

PipelineLogValue textValue(std::string_view text) {
    return PipelineLogValue::string(std::string(text));
}

}  // namespace

// A factory, because the jobs rely on weak_from_this(), which yields nothing until a shared_ptr
// owns the object, and because the hybrid delegate is built from that shared_ptr. Neither can be
// had inside the constructor.
std::shared_ptr<Pipeline> Pipeline::create(Dependencies dependencies) {
    std::shared_ptr<Pipeline> pipeline(new Pipeline(std::move(dependencies)));
    pipeline->hybridDelegate_ = std::make_shared<PipelineHybridDelegate>(pipeline);
    if (pipeline->hybridService_) pipeline->hybridService_->setDelegate(pipeline->hybridDelegate_);
    return pipeline;
}

Pipeline::Pipeline(Dependencies dependencies)
    : hybridService_(std::move(dependencies.hybridService)),
      storage_(dependencies.storage),
      log_(dependencies.log),
      clock_(dependencies.clock),
      tasks_(dependencies.tasks),
      mainExecutor_(dependencies.mainExecutor),
      bundleIdentifier_(std::move(dependencies.bundleIdentifier)),
      historySink_(std::move(dependencies.historySink)),
      soundSettings_(dependencies.soundSettings),
      keptRecordings_(dependencies.keptRecordings),
      queue_(std::make_unique<PipelineQueue>()) {}

// The queue goes first, ahead of the members its jobs use.
Pipeline::~Pipeline() {
    queue_.reset();
    hybridStreamingTask_.cancel();
}

void Pipeline::setDelegate(std::weak_ptr<PipelineDelegate> delegate) {
    std::lock_guard lock(mutex_);
    if (!quitting_) delegate_ = std::move(delegate);
}

void Pipeline::shutDown() {
    {
        std::lock_guard lock(mutex_);
        // Set before the queue is closed, so that keepFailedRecording, if it runs from here on,
        // treats a cancelled request as cut by the quit and keeps its samples. It is never set
        // back.
        quitting_ = true;
        // The delegate goes right after the quit, on the main thread: no report may hold it here
        // then, or its last reference could end on this worker.
        delegate_.reset();
    }
    queue_->close([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->keepRecordingAtQuit();
    });
}

bool Pipeline::waitForShutDown(std::chrono::milliseconds limit) {
    return queue_->waitUntilEnded(limit);
}

// Each job holds the pipeline while it runs, so that an owner letting go meanwhile (or a report's
// last reference ending on the worker) cannot free it under the job; a job that finds it gone
// does nothing.
void Pipeline::setCurrentFormat(std::string formatId) {
    // The format changes in a job like the recording calls do, not at once on the caller's thread.
    queue_->post([weak = weak_from_this(), formatId = std::move(formatId)]() mutable {
        const auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        self->currentFormatId_ = std::move(formatId);
    });
}

void Pipeline::startRecording(const Uuid& sessionId, std::string trigger, StartCompletion done) {
    queue_->post([weak = weak_from_this(), sessionId, trigger = std::move(trigger), done = std::move(done)] {
        const auto self = weak.lock();
        if (!self) return;
        // A failed start is carried to the completion as an exception_ptr instead of escaping the
        // job. The pointer stays null on success, and also when a recording was already running
        // and runStart returned early.
        std::exception_ptr error;
        try {
            self->runStart(sessionId, trigger);
        } catch (...) {
            error = std::current_exception();
        }
        if (done) done(error);
    });
}

void Pipeline::startRecording(StartCompletion done) {
    // For callers with no session of their own: a fresh id, and a trigger that is logged as
    // "unknown".
    startRecording(Uuid::random(), "unknown", std::move(done));
}

void Pipeline::stopRecording(StopCompletion done) {
    queue_->post([weak = weak_from_this(), done = std::move(done)] {
        const auto self = weak.lock();
        if (!self) return;
        // Failures inside the stop go to the delegate, not to the completion, which takes no error
        // and is also called when nothing was being recorded.
        self->runStop();
        if (done) done();
    });
}

void Pipeline::retryRecording(const Uuid& recordingId, StopCompletion done) {
    queue_->post([weak = weak_from_this(), recordingId, done = std::move(done)] {
        const auto self = weak.lock();
        if (!self) return;
        self->runRetry(recordingId);
        if (done) done();
    });
}

void Pipeline::loadModels() {
    log_.log("pipeline.loadModels.skipped", PipelineLogLevel::info, "pipeline", logContext(),
             "Server-owned pipeline - no local model loading required", {}, LogSite("loadModels()"));
}

bool Pipeline::isRecording() const {
    std::lock_guard lock(mutex_);
    return isRecording_;
}

// The uptime and the choice about dictated text are fixed here, so a settings change during a
// dictation does not alter the context it logs with. Without a bundle identifier the source reads
// "unknown" and the host stays empty.
PipelineLogContext Pipeline::makeLogContext(const Uuid& sessionId, const std::string& formatId,
                                            bool includeDictatedText) {
    return PipelineLogContext{
        .sessionId = sessionId,
        .startUptime = clock_.uptime(),
        .source = bundleIdentifier_.value_or("unknown"),
        .hostBundleId = bundleIdentifier_,
        .formatId = formatId,
        .includeDictatedText = includeDictatedText,
    };
}

void Pipeline::runStart(const Uuid& sessionId, const std::string& trigger) {
    if (isRecording()) return;
    const bool includeDictatedText = storage_.diagnosticsIncludeTextInLogs();
    const std::string formatId = currentFormatId();
    const PipelineLogContext context = makeLogContext(sessionId, formatId, includeDictatedText);
    {
        std::lock_guard lock(mutex_);
        logContext_ = context;
    }
    const LogSite site(kStartFunction);
    log_.info("pipeline.record.tap", "ui", context,
              {{"trigger", textValue(trigger)},
               {"includeDictatedText", PipelineLogValue::boolean(includeDictatedText)}},
              site);
    // The start is announced before the service and the microphone permission are checked, so a
    // delegate can get pipelineDidStartRecording and then pipelineDidFail for the same attempt.
    if (const auto delegate = this->delegate()) delegate->pipelineDidStartRecording();
    log_.info("pipeline.startRecording.begin", "pipeline", context,
              {{"formatId", textValue(formatId)}, {"mode", textValue("hybrid")}}, site);
    try {
        // Thrown inside the try so that a missing service, a refused microphone and a failing
        // start all leave through failStart.
        if (!hybridService_) throw PipelineError::serviceNotAvailable();
        hybridService_->setLogContext(context);
        if (!hybridService_->requestMicrophonePermission()) {
            throw HybridTranscriptionError::notAuthorized(soundSettings_ ? soundSettings_->microphoneSettingsName()
                                                                         : std::nullopt);
        }
        hybridService_->startTranscription(FormatCatalog::structure(formatId));
    } catch (const std::exception& error) {
        // The failure travels twice: failStart tells the delegate, and the rethrow brings the same
        // error to the job's completion.
        failStart(context, error);
        throw;
    }
    // Does nothing but live while recording; the stop cancels it.
    TaskHandle keepAlive = tasks_.start([](std::stop_token stop) {
        while (!stop.stop_requested()) sleepFor(stop, kKeepAliveInterval);
    });
    {
        // Reached only when the service has started, so a stop after a failed start finds the flag
        // false and does nothing. Flag and task handle change under one lock because runStop takes
        // both together.
        std::lock_guard lock(mutex_);
        isRecording_ = true;
        hybridStreamingTask_ = std::move(keepAlive);
    }
    log_.info("pipeline.startRecording.success", "pipeline", context, {}, site);
}

void Pipeline::failStart(const PipelineLogContext& context, const std::exception& error) {
    log_.log("pipeline.startRecording.error", PipelineLogLevel::error, "pipeline", context, error.what(), {},
             LogSite(kStartFunction));
    log_.flush();
    if (const auto delegate = this->delegate()) delegate->pipelineDidFail(error);
}

void Pipeline::runStop() {
    std::optional<PipelineLogContext> context;
    TaskHandle keepAlive;
    {
        std::lock_guard lock(mutex_);
        if (!isRecording_) return;
        // Cleared before the transcription begins: isRecording() is already false while the
        // request runs, and a second stop returns above without touching the service.
        isRecording_ = false;
        context = logContext_;
        keepAlive = std::exchange(hybridStreamingTask_, TaskHandle());
    }
    // Latency counts from here, so it includes the whole wait for the service.
    const double stopStart = clock_.uptime();
    const LogSite site(kStopFunction);
    log_.info("pipeline.stopRecording.begin", "pipeline", context, {{"mode", textValue("hybrid")}}, site);
    if (keepAlive) keepAlive.cancel();
    if (!hybridService_) {
        if (const auto delegate = this->delegate())
            delegate->pipelineDidFail(PipelineError::serviceNotAvailable());
        return;
    }
    // Read anew at the stop. If a recording starts with format A and B is set before the stop, B
    // shapes the request and goes to the history, while the log context still names A.
    const std::string formatId = currentFormatId();
    transcribeAndComplete(
        [&] {
            return hybridService_->stopTranscription(
                FormatCatalog::structure(formatId), [&](const CapturedSamples& samples) {
                    // Leaves the samples where keepFailedRecording finds them if the service
                    // throws afterwards. The empty last field says they are not on disk yet, so a
                    // failure writes a new recording.
                    setPendingRecording(PendingRecording{samples, formatId, std::nullopt});
                });
        },
        stopStart, context, formatId, std::nullopt, "pipeline.stopRecording.error", site);
}

Pipeline::RetryPick Pipeline::pickRetry(const Uuid& recordingId) {
    RetryPick pick;
    if (!keptRecordings_) return pick;
    // With a list of C, B, A and B asked for, the order tried becomes B, C, A. An id that is not
    // in the list leaves the order alone, and the newest is tried first.
    std::vector<KeptRecording> candidates = keptRecordings_->list();
    // The one asked for first, then the others newest first.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const KeptRecording& recording) { return recording.id == recordingId; });
    const LogSite site(kRetryFunction);
    for (const KeptRecording& recording : candidates) {
        const PipelineLogMetadata named{{"recordingId", textValue(recording.id.upper())}};
        if (recording.entryId && isInHistory(*recording.entryId)) {
            // An earlier retry's clip reached the disk after all: sending it again would add a copy.
            keptRecordings_->remove(recording.id);
            pick.metSaved = true;
            log_.info("pipeline.retry.alreadySaved", "persistence", std::nullopt, named, site);
            continue;
        }
        try {
            // A recording that cannot be loaded does not end the search. If B is damaged, C is
            // loaded and returned in its place, so the caller must use pick.recording and not the
            // id it asked for.
            pick.samples = keptRecordings_->loadSamples(recording);
            pick.recording = recording;
            return pick;
        } catch (const std::exception& error) {
            pick.metUnreadable = true;
            log_.log("pipeline.retry.unreadable", PipelineLogLevel::warning, "persistence", std::nullopt,
                     error.what(), named, site);
        }
    }
    return pick;
}

bool Pipeline::isInHistory(const Uuid& entryId) {
    try {
        // Only a clip on the disk counts: the recording is all there is of it until then.
        storage_.flushHistory();
        // With a save problem outstanding the answer is no, whatever the loaded list holds.
        if (storage_.historySaveProblem()) return false;
        const std::vector<TranscriptionEntry> history = storage_.loadHistory();
        return std::any_of(history.begin(), history.end(),
                           [&](const TranscriptionEntry& entry) { return entry.id == entryId; });
    } catch (const std::exception&) {
        // Not knowing counts as not saved. The caller removes the recording on a yes, so a wrong
        // no costs at worst a second clip, while a wrong yes would lose the audio.
        return false;
    }
}

void Pipeline::runRetry(const Uuid& recordingId) {
    // A retry would overwrite the log context and use the same service as the running dictation.
    if (isRecording()) return;
    const RetryPick pick = pickRetry(recordingId);
    // The format the dictation was made with wins over the one set now. The current one serves
    // merely to fill the log context when nothing was found.
    const std::string formatId = pick.recording ? pick.recording->formatId : currentFormatId();
    const PipelineLogContext context =
        makeLogContext(Uuid::random(), formatId, storage_.diagnosticsIncludeTextInLogs());
    {
        std::lock_guard lock(mutex_);
        logContext_ = context;
    }
    const double start = clock_.uptime();
    const LogSite site(kRetryFunction);
    log_.info("pipeline.retry.begin", "pipeline", context,
              {{"recordingId", textValue((pick.recording ? pick.recording->id : recordingId).upper())},
               {"found", PipelineLogValue::boolean(pick.recording.has_value())}},
              site);
    transcribeAndComplete(
        [&] {
            if (!hybridService_) throw PipelineError::serviceNotAvailable();
            if (!pick.recording) {
                // Already in history is reported when a saved clip was met and no damaged
                // recording was. One of each, or neither, gives recordingUnavailable. Both errors
                // are thrown before samples are made pending, so the failure path has nothing to
                // keep.
                if (pick.metSaved && !pick.metUnreadable) throw PipelineError::alreadyInHistory();
                throw PipelineError::recordingUnavailable();
            }
            // Naming the recording marks the samples as already on disk, so another failure
            // reports that recording again instead of writing a second copy.
            setPendingRecording(PendingRecording{pick.samples, formatId, pick.recording});
            return hybridService_->transcribeRecording(pick.samples, FormatCatalog::structure(formatId));
        },
        start, context, formatId, pick.recording, "pipeline.retry.error", site);
}

void Pipeline::transcribeAndComplete(const std::function<HybridTranscriptionResult()>& transcribe,
                                     double start, const std::optional<PipelineLogContext>& context,
                                     const std::string& formatId, const std::optional<KeptRecording>& kept,
                                     const char* errorEvent, const LogSite& site) {
    std::optional<HybridTranscriptionResult> result;
    try {
        result = transcribe();
    } catch (const std::exception& error) {
        // Comes before the failure report, so the delegate hears that the recording was kept
        // before it hears that the transcription failed.
        keepFailedRecording(error);
        log_.log(errorEvent, PipelineLogLevel::error, "pipeline", context, error.what(), {}, site);
        if (const auto delegate = this->delegate()) delegate->pipelineDidFail(error);
    }
    // The samples are on disk or transcribed: none of them is needed any more.
    setPendingRecording(std::nullopt);
    // An empty result means the request threw and was reported above.
    if (result) completeStop(*result, start, context, formatId, kept);
    log_.flush();
    // The context is dropped last, since keepFailedRecording reads it for its own log lines.
    std::lock_guard lock(mutex_);
    logContext_.reset();
}

void Pipeline::setPendingRecording(std::optional<PendingRecording> pending) {
    std::lock_guard lock(mutex_);
    pendingRecording_ = std::move(pending);
}

void Pipeline::keepFailedRecording(const std::exception& error) {
    std::optional<PendingRecording> pending;
    bool quitting = false;
    {
        std::lock_guard lock(mutex_);
        // Moved out, not copied, so the same samples cannot be kept twice.
        pending = std::exchange(pendingRecording_, std::nullopt);
        quitting = quitting_;
    }
    if (!pending || !pending->samples || pending->samples->empty()) return;
    // A cancel by the user keeps nothing; the quit cuts the requests of a dictation the user still
    // wants.
    const bool cancelled = isCancellation(error);
    if (cancelled && !quitting) return;
    // A cancelled request gets this far only during a quit, and its reason then says so. Any other
    // error keeps its own text. The string copies the text before the temporary error is gone.
    const std::string reason = cancelled ? PipelineError::quitBeforeTranscription().what() : error.what();
    std::optional<KeptRecording> kept = pending->kept;
    // A retried recording skips this block: its files stay as they are, and the new reason is not
    // written to them.
    if (!kept && keptRecordings_) {
        const LogSite site("keepFailedRecording(_:)");
        try {
            kept = keptRecordings_->keep(*pending->samples, pending->formatId, reason, clock_.now());
            log_.info("pipeline.recording.kept", "persistence", logContext(),
                      {{"recordingId", textValue(kept->id.upper())},
                       {"audioSec", PipelineLogValue::real(kept->durationSeconds())}},
                      site);
        } catch (const std::exception& keepError) {
            log_.log("pipeline.recording.keepFailed", PipelineLogLevel::warning, "persistence", logContext(),
                     keepError.what(), {}, site);
        }
    }
    // Empty when there is no store or the write failed. The delegate is then told nothing about a
    // kept recording.
    if (!kept) return;
    if (const auto delegate = this->delegate()) delegate->pipelineDidKeepRecording(*kept);
}

void Pipeline::keepRecordingAtQuit() {
    TaskHandle keepAlive;
    {
        std::lock_guard lock(mutex_);
        // A recording already stopped is left to runStop and its own failure path.
        if (!isRecording_) return;
        isRecording_ = false;
        keepAlive = std::exchange(hybridStreamingTask_, TaskHandle());
    }
    if (keepAlive) keepAlive.cancel();
    if (!hybridService_) return;
    // Takes the audio without asking for a transcription, then sends it down the ordinary failure
    // path. quitting_ is already set, so the samples are kept, and the delegate is already reset,
    // so no report goes out.
    setPendingRecording(PendingRecording{hybridService_->takeRecording(), currentFormatId(), std::nullopt});
    keepFailedRecording(PipelineError::quitBeforeTranscription());
    log_.flush();
    std::lock_guard lock(mutex_);
    logContext_.reset();
}

void Pipeline::completeStop(const HybridTranscriptionResult& result, double stopStart,
                            const std::optional<PipelineLogContext>& context, const std::string& formatId,
                            const std::optional<KeptRecording>& kept) {
    const std::int64_t latencyMs = latencyMilliseconds(stopStart, clock_.uptime());
    log_.info("pipeline.stopRecording.complete", "pipeline", context,
              {{"latencyMs", PipelineLogValue::integer(latencyMs)},
               {"method", textValue(result.method)},
               {"rawLen", characterCount(result.rawText)},
               {"resultLen", characterCount(result.text)}},
              LogSite(kStopFunction));
    // The trimmed copy serves this test alone: a result of a space and a newline counts as
    // silence, while other text is saved and delivered with its outer whitespace.
    if (text::trimWhitespaceAndNewlines(result.text).empty()) {
        // Silence: nothing to save, upload or deliver, and a kept recording of it is no use.
        log_.info("pipeline.noSpeech", "pipeline", context, {}, LogSite(kStopFunction));
        if (kept && keptRecordings_) keptRecordings_->remove(kept->id);
        if (const auto delegate = this->delegate()) delegate->pipelineDidFail(PipelineError::noSpeech());
        return;
    }
    // Stays false unless the save below sets it, and it decides whether the kept audio may go.
    bool saved = false;
    const TranscriptionEntry entry =
        saveTranscriptionToHistory(result.rawText, result.text, context, formatId, &saved);
    // The recording is no longer needed once its text is safe in the history. Until then it is
    // kept, with the clip named, so that a later Retry finding that clip saved adds no copy.
    if (kept && keptRecordings_) {
        if (saved) {
            keptRecordings_->remove(kept->id);
        } else {
            try {
                keptRecordings_->noteTranscribed(kept->id, entry.id);
            } catch (const std::exception& error) {
                log_.log("pipeline.recording.keepFailed", PipelineLogLevel::warning, "persistence", context,
                         error.what(), {}, LogSite(kStopFunction));
            }
        }
    }
    // The text is delivered even when the history could not be written, and before its upload is
    // queued.
    notifyDelegateOfCompletion(result.rawText, result.text, entry);
    queueHistoryUpload(entry);
}

// Hands out a strong reference and releases the mutex on return. Callers then report without the
// lock, so a delegate may call isRecording() from its callback without deadlock. Null when the
// delegate is gone or was reset by the quit, so each caller tests it.
std::shared_ptr<PipelineDelegate> Pipeline::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

std::optional<PipelineLogContext> Pipeline::logContext() const {
    std::lock_guard lock(mutex_);
    return logContext_;
}

std::string Pipeline::currentFormatId() const {
    std::lock_guard lock(mutex_);
    return currentFormatId_;
}

}  // namespace parlendo
