/*
 * Turns a recording into text through the realtime service, either by opening a new session and
 * uploading all samples or from the result of a live session that has ended. Both ways meet in the
 * finalize step, which applies the custom words, lets the guard choose between polished and raw
 * text, and then logs and reports. Errors are not caught here: they reach the route runner, which
 * picks the next route. While the service call runs, its events become partial reports to the
 * delegate.
 */
#include "pipeline/HybridTranscriptionRoutes.h"
#include "services/Latency.h"

namespace parlendo {

namespace {
constexpr const char* kUploadFunction =
    "transcribeViaExperimentalRealtimeV2(samples:audioDuration:structure:stopStart:)";
constexpr const char* kFinalizeFunction =
    "finalizeExperimentalRealtimeV2Result(_:audioDuration:structure:stopStart:)";
}  // namespace

HybridTranscriptionResult HybridTranscriptionService::transcribeViaExperimentalRealtimeV2(
    const StopInput& input) {
    const std::optional<PipelineLogContext> context = logContext();
    std::optional<std::string> clientSessionID;
    if (context) clientSessionID = context->sessionId.upper();
    const RealtimeDictationV2Session session =
        realtimeV2_->startSession(input.structure, bundleIdentifier_, std::move(clientSessionID), "app");
    log_.info("hybrid.experimentalV2.sessionStarted", "transcription", logContext(),
              {{"sessionId", PipelineLogValue::string(session.sessionID)},
               {"frameMs", PipelineLogValue::integer(session.frameMS)}},
              kUploadFunction);
    const RealtimeDictationV2Result result =
        realtimeV2_->uploadAndFinalize(session, *input.samples, realtimeEventHandler());
    return finalizeExperimentalRealtimeV2Result(result, input);
}

HybridTranscriptionResult HybridTranscriptionService::finalizeExperimentalRealtimeV2Result(
    const RealtimeDictationV2Result& realtime, const StopInput& input) {
    // Raw and polished text both get the custom words before anything is compared, so the guard
    // and the logged length see the text as the user would.
    const std::string raw = storage_.applyCustomWords(realtime.rawText);
    std::optional<std::string> polished;
    if (realtime.polishedText) polished = storage_.applyCustomWords(*realtime.polishedText);
    log_.info("hybrid.experimentalV2.raw", "transcription", logContext(),
              {{"sessionId", PipelineLogValue::string(realtime.sessionID)},
               {"audioSec", PipelineLogValue::real(input.audioDuration)},
               {"rawLen", characterCount(raw)},
               {"hasPolished", PipelineLogValue::boolean(polished.has_value())}},
              kFinalizeFunction);
    const std::int64_t latency = latencyMilliseconds(input.stopStart, clock_.uptime());

    // The guard is asked only when a polish arrived, so a missing one logs no rejection.
    const bool usePolished =
        polished && !rejectsPolish(raw, *polished, input.audioDuration, "realtime_v2", kFinalizeFunction);
    // An accepted polish is delivered with the raw text beside it; a missing or rejected one makes
    // the raw text serve as both, under the plain method name.
    HybridTranscriptionResult result(usePolished ? *polished : raw, raw,
                                     usePolished ? "realtime_v2+gemini" : "realtime_v2", latency, false);
    logComplete(result, raw, std::nullopt, "realtime_v2", kFinalizeFunction);
    reportComplete(result);
    return result;
}

// Lives only for the client call it is handed to, which returns before the orchestrator can go.
RealtimeDictationV2EventHandler HybridTranscriptionService::realtimeEventHandler() {
    return [this](const RealtimeDictationV2Event& event) {
        switch (event.kind) {
            case RealtimeDictationV2Event::Kind::rawFinal: {
                const std::string corrected = storage_.applyCustomWords(event.text);
                // The delegate is looked up anew for each event, so one that has gone during the
                // upload is skipped.
                if (const auto receiver = delegate()) receiver->didUpdatePartialText(corrected);
                break;
            }
            case RealtimeDictationV2Event::Kind::startedPolishing:
                if (const auto receiver = delegate()) receiver->didStartPolishing();
                break;
            case RealtimeDictationV2Event::Kind::polished:
                // The polished text is taken from the final result.
                break;
        }
    };
}

}  // namespace parlendo
