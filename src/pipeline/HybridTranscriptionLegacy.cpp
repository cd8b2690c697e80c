#include "pipeline/HybridTranscriptionRoutes.h"
#include "services/Latency.h"

namespace parlendo {

namespace {
constexpr const char* kLegacyFunction =
    "transcribeViaLegacyPipeline(samples:audioDuration:structure:stopStart:)";
}  // namespace

HybridTranscriptionResult HybridTranscriptionService::transcribeViaLegacyPipeline(const StopInput& input) {
    const VoxtralTranscriptionResult reply =
        voxtral_.transcribe(*input.samples, kSampleRate, std::nullopt, input.stop);
    log_.info("hybrid.voxtral.success", "transcription", logContext(),
              {{"latencyMs", PipelineLogValue::integer(reply.latencyMs)},
               {"resultLen", characterCount(reply.text)},
               {"audioSec", PipelineLogValue::real(reply.audioSeconds)}},
              kLegacyFunction);
    // Without a session the server applies no custom words, so they are applied here.
    const std::string corrected = storage_.applyCustomWords(reply.text);

    if (const auto receiver = delegate()) receiver->didUpdatePartialText(corrected);
    if (const auto receiver = delegate()) receiver->didStartPolishing();

    std::optional<GeminiTranscriptionResult> formatted;
    try {
        formatted = geminiAudio_.formatText(corrected, input.structure, input.stop);
    } catch (const std::exception& error) {
        log_.log("hybrid.gemini.failed", PipelineLogLevel::warning, "transcription", logContext(),
                 error.what(), {}, kLegacyFunction);
    }
    const std::int64_t latency = latencyMilliseconds(input.stopStart, clock_.uptime());
    if (!formatted) {
        HybridTranscriptionResult result(corrected, corrected, "voxtral", latency, false);
        reportComplete(result);
        return result;
    }

    const bool rejected =
        rejectsPolish(corrected, formatted->text, input.audioDuration, std::nullopt, kLegacyFunction);
    HybridTranscriptionResult result(rejected ? corrected : formatted->text, corrected,
                                     rejected ? "voxtral" : "voxtral+gemini", latency, false);
    logComplete(result, reply.text, reply.latencyMs, std::nullopt, kLegacyFunction);
    reportComplete(result);
    return result;
}

}  // namespace parlendo
