// The pipeline's completion steps and its handling of the orchestrator's reports.
#include "diagnostics/PipelineLog.h"
#include "formats/FormatCatalog.h"
#include "pipeline/CharacterCount.h"
#include "pipeline/HybridTranscriptionResult.h"
#include "pipeline/Pipeline.h"
#include "storage/SharedStorage.h"
#include "support/Clock.h"
#include "support/Executor.h"

namespace parlendo {
namespace {

constexpr const char* kSaveFunction = "saveTranscriptionToHistory(rawText:formattedText:context:)";

}  // namespace

TranscriptionEntry Pipeline::saveTranscriptionToHistory(const std::string& rawText,
                                                        const std::string& formattedText,
                                                        const std::optional<PipelineLogContext>& context,
                                                        const std::string& formatId, bool* inHistory) {
    const FormatDefinition format = storage_.formatDefinition(formatId);
    TranscriptionEntry entry{
        .id = Uuid::random(),
        .rawText = rawText,
        .formattedText = formattedText,
        .formatId = format.id,
        .formatName = format.name,
        .hostApp = std::string(kHostApp),
        .timestamp = clock_.now(),
    };
    bool saved = false;
    try {
        // With its upload, when there is an account to send it to: queued on disk before the text
        // is delivered, so that a crash after the paste keeps the upload too.
        saved = storage_.addHistoryEntry(entry, historySink_ != nullptr);
        if (!saved) {
            // The storage keeps the clip and saves it once the disk allows; until then it is not on
            // the disk, which is what the event below says.
            log_.log("pipeline.history.saveFailed", PipelineLogLevel::warning, "persistence", context,
                     "The clip could not be written to the disk yet; it is kept and saved once it can be",
                     {{"entryId", PipelineLogValue::string(entry.id.upper())}}, LogSite(kSaveFunction));
        }
    } catch (const std::exception& error) {
        // The clip is still delivered and its upload queued; the warning says why the local history
        // lacks it.
        log_.log("pipeline.history.saveFailed", PipelineLogLevel::warning, "persistence", context,
                 error.what(), {{"entryId", PipelineLogValue::string(entry.id.upper())}},
                 LogSite(kSaveFunction));
    }
    // Only a clip on the disk is reported as saved.
    if (inHistory) *inHistory = saved;
    if (saved) {
        log_.info("pipeline.history.saved", "persistence", context,
                  {{"entryId", PipelineLogValue::string(entry.id.upper())}}, LogSite(kSaveFunction));
    }
    return entry;
}

void Pipeline::queueHistoryUpload(const TranscriptionEntry& entry) {
    // Posted once the delegate has the text, so that no request of the upload comes before the paste.
    if (historySink_) {
        mainExecutor_.post(
            [sink = historySink_, entry] { sink->uploadQueuedHistoryUpsert(entry, kHistoryUpsertReason); });
    }
}

void Pipeline::notifyDelegateOfCompletion(const std::string& rawText, const std::string& formattedText,
                                          const std::optional<TranscriptionEntry>& entry) {
    if (const auto delegate = this->delegate()) delegate->pipelineDidUpdateStreamingText(rawText, true);
    if (const auto delegate = this->delegate()) delegate->pipelineDidComplete(formattedText, entry);
    log_.info("pipeline.session.complete", "pipeline", logContext(),
              {{"rawLen", characterCount(rawText)}, {"formattedLen", characterCount(formattedText)}},
              LogSite("notifyDelegateOfCompletion(rawText:formattedText:entry:)"));
}

void Pipeline::didUpdatePartialText(const std::string& text) {
    if (const auto delegate = this->delegate()) delegate->pipelineDidUpdateStreamingText(text, false);
}

void Pipeline::didStartPolishing() {
    if (const auto delegate = this->delegate()) delegate->pipelineDidStartProcessing();
}

// The stop completes from the result the orchestrator returns.
void Pipeline::didComplete(const HybridTranscriptionResult&) {}

void Pipeline::didFail(const std::exception& error) {
    handleHybridError(error);
}

void Pipeline::didFallBackToOffline() {
    handleOfflineFallback();
}

void Pipeline::handleOfflineFallback() {
    log_.log("pipeline.hybrid.offlineFallback", PipelineLogLevel::warning, "pipeline", logContext(),
             "Server transcription unavailable - using Apple on-device transcription", {},
             LogSite("handleOfflineFallback()"));
}

void Pipeline::handleHybridError(const std::exception& error) {
    // On disk before the failure is shown, so that "Retry" can be offered with it.
    keepFailedRecording(error);
    log_.log("pipeline.hybrid.error", PipelineLogLevel::error, "pipeline", logContext(), error.what(), {},
             LogSite("handleHybridError(_:)"));
    if (const auto delegate = this->delegate()) delegate->pipelineDidFail(error);
}

}  // namespace parlendo
