/*
 * Transcribes a stopped recording through a server session: it opens the session, sends all
 * samples with the custom words, then asks the same session to polish its transcript. Errors from
 * the first two steps leave this method, while a failed polish is absorbed by
 * polishAfterReporting.
 */
#include "pipeline/HybridTranscriptionRoutes.h"

namespace parlendo {

namespace {
constexpr const char* kBatchFunction =
    "transcribeViaRailwaySession(samples:sampleRate:audioDuration:structure:stopStart:)";
}  // namespace

HybridTranscriptionResult HybridTranscriptionService::transcribeViaRailwaySession(const StopInput& input) {
    const std::string sessionID = railwayDictation_.startSession(input.structure);
    // The account's words stand in only for an empty local list; the two are never merged.
    std::vector<WordReplacement> customWords = storage_.loadLocalCustomWords();
    if (customWords.empty()) customWords = storage_.accountCustomWords();
    const RailwayRawTranscriptResult raw = railwayDictation_.finalizeSession(
        sessionID, *input.samples, kSampleRate, std::nullopt, input.structure, customWords);
    log_.info("hybrid.railwaySession.raw", "transcription", logContext(),
              {{"sessionId", PipelineLogValue::string(sessionID)},
               {"latencyMs", PipelineLogValue::integer(raw.latencyMs)},
               {"resultLen", characterCount(raw.text)},
               {"audioSec", PipelineLogValue::real(raw.audioSeconds)}},
              kBatchFunction);

    // The polish names only the session, not the text, so it depends on finalizeSession having run
    // under the same sessionID.
    const std::optional<std::string> polished = polishAfterReporting(
        raw.text, [&] { return railwayDictation_.polishSession(sessionID, input.structure).text; },
        kBatchFunction);
    // The raw text serves as transcript and as server reply alike, since nothing is corrected
    // locally on this route.
    return settlePolish(raw.text, polished, raw.text, raw.latencyMs, "railway", input, kBatchFunction);
}

}  // namespace parlendo
