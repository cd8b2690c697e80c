/*
 * Holds the second half that the transcription routes share: polishAfterReporting announces the
 * transcript and runs the route's polish, then settlePolish picks the text to deliver and reports
 * completion. An empty optional carries a failed polish from one to the other.
 */
#include "pipeline/HybridTranscriptionRoutes.h"
#include "services/Latency.h"

namespace parlendo {

std::optional<std::string> HybridTranscriptionService::polishAfterReporting(
    const std::string& rawText, const std::function<std::string()>& polish, const char* function) {
    // Both reports precede the request, so the user can see the transcript while the polish is
    // still running.
    if (const auto receiver = delegate()) receiver->didUpdatePartialText(rawText);
    if (const auto receiver = delegate()) receiver->didStartPolishing();
    try {
        return polish();
    } catch (const std::exception& error) {
        log_.log("hybrid.gemini.failed", PipelineLogLevel::warning, "transcription", logContext(),
                 error.what(), {}, function);
        return std::nullopt;
    }
}

HybridTranscriptionResult HybridTranscriptionService::settlePolish(
    const std::string& rawText, const std::optional<std::string>& polished, std::string_view rawReply,
    std::int64_t transcriptionLatencyMs, const std::string& method, const StopInput& input,
    const char* function) {
    // Measured from the stop to this point, so it covers transcription and polish but not the
    // completion report.
    const std::int64_t latency = latencyMilliseconds(input.stopStart, clock_.uptime());
    if (!polished) {
        // A failed polish still delivers the transcript.
        HybridTranscriptionResult result(rawText, rawText, method, latency, false);
        reportComplete(result);
        return result;
    }
    const bool rejected = rejectsPolish(rawText, *polished, input.audioDuration, std::nullopt, function);
    // A rejected polish delivers the transcript under the plain method, such as "railway"; an
    // accepted one is marked "railway+gemini".
    HybridTranscriptionResult result(rejected ? rawText : *polished, rawText,
                                     rejected ? method : method + "+gemini", latency, false);
    logComplete(result, rawReply, transcriptionLatencyMs, std::nullopt, function);
    reportComplete(result);
    return result;
}

}  // namespace parlendo
