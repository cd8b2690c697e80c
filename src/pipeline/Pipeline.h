#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/PipelineLogContext.h"
#include "pipeline/AccountHistorySink.h"
#include "pipeline/KeptRecordingStore.h"
#include "pipeline/PipelineDelegate.h"
#include "storage/TranscriptionEntry.h"
#include "support/TaskRunner.h"
#include "support/Uuid.h"

namespace parlendo {

class Clock;
class HybridTranscriptionService;
struct HybridTranscriptionResult;
class MainExecutor;
class PipelineLog;
class PipelineQueue;
class SharedStorage;
class SystemSettingsOpener;

// The session controller of a dictation: the one object through which the owner starts and stops
// dictating. It builds each dictation's log context, starts and stops the transcription
// orchestrator, keeps a keep-alive task while recording, saves the result to the clip history,
// hands the clip to the account upload, and reports everything to its delegate.
//
// The owner's calls (setCurrentFormat, startRecording, stopRecording) return at once and run one
// at a time, in the order they were made, on the pipeline's own worker thread. So a format handed
// over before a start reaches that start, and a stop made while its start is still under way runs
// as soon as the start has returned. Delegate reports and completions come from that worker.
class Pipeline : public std::enable_shared_from_this<Pipeline> {
  public:
    static constexpr std::string_view kDefaultFormatId = "text";
    static constexpr std::string_view kHostApp = "Tessaro";
    static constexpr std::string_view kHistoryUpsertReason = "app_transcription_saved";

    struct Dependencies {
        // Owned by the pipeline from now on; absent makes every start and stop fail with
        // PipelineError::serviceNotAvailable.
        std::shared_ptr<HybridTranscriptionService> hybridService;
        SharedStorage& storage;
        PipelineLog& log;
        const Clock& clock;
        TaskRunner& tasks;                                // runs the keep-alive task
        MainExecutor& mainExecutor;                       // where the clip is handed to the account upload
        std::optional<std::string> bundleIdentifier;      // the application's own
        std::shared_ptr<AccountHistorySink> historySink;  // absent: nothing is uploaded
        // Named in the error of a start without a microphone; absent: the error names none.
        const SystemSettingsOpener* soundSettings = nullptr;
        // Where the recording of a dictation that could not be transcribed is kept; absent:
        // nothing is kept.
        KeptRecordingStore* keptRecordings = nullptr;
    };

    // Receives the start's error, or null when the dictation records.
    using StartCompletion = std::function<void(std::exception_ptr error)>;
    using StopCompletion = std::function<void()>;

    // Makes the pipeline the orchestrator's delegate.
    static std::shared_ptr<Pipeline> create(Dependencies dependencies);
    // Discards queued calls that have not begun (their completions never run) and cancels the
    // keep-alive task. A running call holds the pipeline, so this runs between calls or on the
    // worker as a call ends.
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Stored at once; every later report goes to this delegate while it lives.
    void setDelegate(std::weak_ptr<PipelineDelegate> delegate);
    // The output format of the next start.
    void setCurrentFormat(std::string formatId);

    // Starts one dictation. A start while recording is ignored (done gets no error). A failure is
    // logged, reported to the delegate, and then passed to done.
    void startRecording(const Uuid& sessionId, std::string trigger, StartCompletion done = {});
    // The same with a new random session and the trigger "unknown".
    void startRecording(StartCompletion done = {});
    // Stops the running dictation, saves and reports its result. Failures reach the delegate only.
    // A stop while not recording does nothing. done runs when the stop has finished either way.
    void stopRecording(StopCompletion done = {});
    // Sends a kept recording through the transcription again and completes it as a dictation; once
    // its text is in the history the recording is removed. Ignored while recording. done runs
    // when it has finished either way.
    void retryRecording(const Uuid& recordingId, StopCompletion done = {});

    // For the program's quit. From now on nothing is reported to the delegate and later calls are
    // ignored; calls that have not begun are dropped. A dictation whose text is not yet in the
    // history keeps its recording: a running one what was recorded so far, one being transcribed
    // (whose requests the caller cuts next) what it sent. Returns at once.
    void shutDown();
    // After shutDown: waits up to limit for the worker to end; true when it has, and nothing of
    // the pipeline runs any more.
    bool waitForShutDown(std::chrono::milliseconds limit);

    // Nothing is loaded locally: only logs that.
    void loadModels();
    bool isRecording() const;

  private:
    friend class PipelineHybridDelegate;

    explicit Pipeline(Dependencies dependencies);

    void runStart(const Uuid& sessionId, const std::string& trigger);
    void failStart(const PipelineLogContext& context, const std::exception& error);
    void runStop();
    void runRetry(const Uuid& recordingId);
    // What a Retry sends: the recording asked for, else the newest other one that can be read.
    // Recordings whose clip is in the history already are removed on the way; unreadable ones are
    // passed over. Both are logged.
    struct RetryPick {
        std::optional<KeptRecording> recording;
        CapturedSamples samples;
        bool metSaved = false;
        bool metUnreadable = false;
    };
    RetryPick pickRetry(const Uuid& recordingId);
    bool isInHistory(const Uuid& entryId);
    // Runs transcribe and completes the dictation from its result, or keeps the recording and
    // reports the failure (logged as errorEvent); then flushes the log and clears the context.
    void transcribeAndComplete(const std::function<HybridTranscriptionResult()>& transcribe, double start,
                               const std::optional<PipelineLogContext>& context, const std::string& formatId,
                               const std::optional<KeptRecording>& kept, const char* errorEvent,
                               const LogSite& site);
    // The recording being transcribed, kept on disk if that fails.
    struct PendingRecording {
        CapturedSamples samples;
        std::string formatId;
        std::optional<KeptRecording> kept;  // a retry's: kept already
    };
    void setPendingRecording(std::optional<PendingRecording> pending);
    // Keeps the pending recording, once, and tells the delegate; nothing for a cancellation,
    // unless the program is quitting.
    void keepFailedRecording(const std::exception& error);
    // The last job before the quit: a dictation still recording keeps what it recorded.
    void keepRecordingAtQuit();
    // Saves and reports a transcribed dictation, or reports that it held no speech.
    void completeStop(const HybridTranscriptionResult& result, double stopStart,
                      const std::optional<PipelineLogContext>& context, const std::string& formatId,
                      const std::optional<KeptRecording>& kept);
    PipelineLogContext makeLogContext(const Uuid& sessionId, const std::string& formatId,
                                      bool includeDictatedText);

    // The completion steps of a successful stop. The save also queues the clip's upload.
    // inHistory, when given, tells whether the history took the clip.
    TranscriptionEntry saveTranscriptionToHistory(const std::string& rawText,
                                                  const std::string& formattedText,
                                                  const std::optional<PipelineLogContext>& context,
                                                  const std::string& formatId, bool* inHistory = nullptr);
    // Has the account synchronisation start uploading the saved clip.
    void queueHistoryUpload(const TranscriptionEntry& entry);
    void notifyDelegateOfCompletion(const std::string& rawText, const std::string& formattedText,
                                    const std::optional<TranscriptionEntry>& entry);

    // The orchestrator's progress reports, arriving on the worker thread during its start or stop.
    void didUpdatePartialText(const std::string& text);
    void didStartPolishing();
    void didComplete(const HybridTranscriptionResult& result);
    void didFail(const std::exception& error);
    void didFallBackToOffline();
    void handleOfflineFallback();
    void handleHybridError(const std::exception& error);

    std::shared_ptr<PipelineDelegate> delegate() const;
    std::optional<PipelineLogContext> logContext() const;
    std::string currentFormatId() const;

    const std::shared_ptr<HybridTranscriptionService> hybridService_;
    SharedStorage& storage_;
    PipelineLog& log_;
    const Clock& clock_;
    TaskRunner& tasks_;
    MainExecutor& mainExecutor_;
    const std::optional<std::string> bundleIdentifier_;
    const std::shared_ptr<AccountHistorySink> historySink_;
    const SystemSettingsOpener* const soundSettings_;
    KeptRecordingStore* const keptRecordings_;
    // The orchestrator's view of this pipeline; it holds it weakly.
    std::shared_ptr<class PipelineHybridDelegate> hybridDelegate_;

    mutable std::mutex mutex_;  // guards the fields below; never held across a call out
    TaskHandle hybridStreamingTask_;
    std::weak_ptr<PipelineDelegate> delegate_;
    std::string currentFormatId_{kDefaultFormatId};
    bool isRecording_ = false;
    bool quitting_ = false;
    std::optional<PipelineLogContext> logContext_;
    std::optional<PendingRecording> pendingRecording_;

    // Declared last so that it stops before the fields its jobs use go away.
    std::unique_ptr<PipelineQueue> queue_;
};

}  // namespace parlendo
