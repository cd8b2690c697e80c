/*
 * Transcribes a stopped recording without a session: one request turns the samples into text, the
 * custom words are applied locally, and a second request formats the corrected text. An error from
 * the transcription reaches the caller, one from the formatting does not.
 */
#include "pipeline/HybridTranscriptionRoutes.h"

namespace parlendo {

namespace {
constexpr const char* kLegacyFunction =
    "transcribeViaLegacyPipeline(samples:audioDuration:structure:stopStart:)";
}  // namespace

HybridTranscriptionResult HybridTranscriptionService::transcribeViaLegacyPipeline(const StopInput& input) {
    const VoxtralTranscriptionResult reply = voxtral_.transcribe(*input.samples, kSampleRate, std::nullopt);
    log_.info("hybrid.voxtral.success", "transcription", logContext(),
              {{"latencyMs", PipelineLogValue::integer(reply.latencyMs)},
               {"resultLen", characterCount(reply.text)},
               {"audioSec", PipelineLogValue::real(reply.audioSeconds)}},
              kLegacyFunction);
    // Without a session the server applies no custom words, so they are applied here.
    const std::string corrected = storage_.applyCustomWords(reply.text);

    const std::optional<std::string> formatted = polishAfterReporting(
        corrected, [&] { return geminiAudio_.formatText(corrected, input.structure).text; }, kLegacyFunction);
    // The corrected text is what a failed or rejected formatting falls back to; the untouched
    // reply is passed beside it for the completion log.
    return settlePolish(corrected, formatted, reply.text, reply.latencyMs, "voxtral", input, kLegacyFunction);
}

}  // namespace parlendo
