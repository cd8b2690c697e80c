#include "pipeline/HybridTranscriptionRoutes.h"
#include "services/Latency.h"

namespace parlendo {

namespace {
constexpr const char* kBatchFunction =
    "transcribeViaRailwaySession(samples:sampleRate:audioDuration:structure:stopStart:)";
}  // namespace

HybridTranscriptionResult HybridTranscriptionService::transcribeViaRailwaySession(const StopInput& input) {
    const std::string sessionID = railwayDictation_.startSession(input.structure, input.stop);
    // The account's words stand in only for an empty local list; the two are never merged.
    std::vector<WordReplacement> customWords = storage_.loadLocalCustomWords();
    if (customWords.empty()) customWords = storage_.accountCustomWords();
    const RailwayRawTranscriptResult raw = railwayDictation_.finalizeSession(
        sessionID, *input.samples, kSampleRate, std::nullopt, input.structure, customWords, input.stop);
    log_.info("hybrid.railwaySession.raw", "transcription", logContext(),
              {{"sessionId", PipelineLogValue::string(sessionID)},
               {"latencyMs", PipelineLogValue::integer(raw.latencyMs)},
               {"resultLen", characterCount(raw.text)},
               {"audioSec", PipelineLogValue::real(raw.audioSeconds)}},
              kBatchFunction);

    if (const auto receiver = delegate()) receiver->didUpdatePartialText(raw.text);
    if (const auto receiver = delegate()) receiver->didStartPolishing();

    std::optional<RailwayPolishResult> polish;
    try {
        polish = railwayDictation_.polishSession(sessionID, input.structure, input.stop);
    } catch (const std::exception& error) {
        log_.log("hybrid.gemini.failed", PipelineLogLevel::warning, "transcription", logContext(),
                 error.what(), {}, kBatchFunction);
    }
    const std::int64_t latency = latencyMilliseconds(input.stopStart, clock_.uptime());
    if (!polish) {
        // A failed polish still delivers the transcript.
        HybridTranscriptionResult result(raw.text, raw.text, "railway", latency, false);
        reportComplete(result);
        return result;
    }

    const bool rejected =
        rejectsPolish(raw.text, polish->text, input.audioDuration, std::nullopt, kBatchFunction);
    HybridTranscriptionResult result(rejected ? raw.text : polish->text, raw.text,
                                     rejected ? "railway" : "railway+gemini", latency, false);
    logComplete(result, raw.text, raw.latencyMs, std::nullopt, kBatchFunction);
    reportComplete(result);
    return result;
}

}  // namespace parlendo
