/*
 * Sends a transcript or recorded samples to the proxy and turns the reply into trimmed text. Both
 * formatting calls follow one path: empty input returns early, the clock starts, the request is
 * made and logged, and parseReply checks the body before a result with its latency is built. Audio
 * is first encoded as WAV and then as base64. The plain transcribe call shares the encoding and
 * the audio endpoint, but reads the reply itself and logs nothing.
 */
#include "services/GeminiAudioService.h"

#include "services/Latency.h"
#include "services/ProxyResponseParser.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr std::string_view kCategory = "gemini";
constexpr const char* kFormatFunction = "formatText(transcript:structure:)";
constexpr const char* kTranscribeFunction = "transcribeAndFormat(samples:sampleRate:structure:)";
constexpr std::string_view kMimeType = "audio/wav";

std::int64_t characterCount(std::string_view text) {
    return static_cast<std::int64_t>(text::graphemeCount(text));
}

std::string base64Text(const WavFile& wav) {
    std::string text;
    wav.appendBase64(text);
    return text;
}

// The reply's text trimmed, or the client's own error when the reply holds none.
ProxyTextPayload parseReply(std::string_view body, const std::optional<std::string>& fallbackRawText) {
    ProxyTextPayload reply;
    try {
        reply = ProxyResponseParser::parseText(body, fallbackRawText);
    } catch (const std::exception&) {
        // Whatever the parser objected to, the caller gets this one error.
        throw GeminiAudioError::invalidResponse();
    }
    reply.text = text::trimWhitespaceAndNewlines(reply.text);
    // Tested after trimming, so a reply of only spaces or line breaks is refused as well. The two
    // callers therefore return an empty text only for empty input.
    if (reply.text.empty()) throw GeminiAudioError::emptyTranscription();
    return reply;
}

}  // namespace

GeminiTranscriptionResult GeminiAudioService::formatText(std::string_view transcript, Structure structure,
                                                         std::stop_token stop) {
    if (transcript.empty()) return {"", "", 0};
    const double started = clock_.uptime();
    log_.info("gemini.format.begin", kCategory, logContext(),
              {{"modelSource", PipelineLogValue::string("server")},
               {"textLen", PipelineLogValue::integer(characterCount(transcript))},
               {"structure", PipelineLogValue::string(std::string(structure.rawValue()))}},
              kFormatFunction);
    std::string body;
    try {
        // The third argument asks for correction of recognition errors, which this client does not
        // leave to its caller.
        body = proxy_.format(transcript, structure.rawValue(), true, std::move(stop));
    } catch (const std::exception& error) {
        log_.log("gemini.format.error", PipelineLogLevel::error, kCategory, logContext(), error.what(),
                 {{"latencyMs", PipelineLogValue::integer(latencyMilliseconds(started, clock_.uptime()))}},
                 kFormatFunction);
        throw;
    }
    // Outside the try above, so an unreadable or empty reply leaves as a GeminiAudioError without
    // a request error in the log.
    ProxyTextPayload reply = parseReply(body, std::string(transcript));
    // Read once, so that the log and the result carry the same number.
    const std::int64_t latency = latencyMilliseconds(started, clock_.uptime());
    log_.info("gemini.format.success", kCategory, logContext(),
              {{"latencyMs", PipelineLogValue::integer(latency)},
               {"inputLen", PipelineLogValue::integer(characterCount(transcript))},
               {"resultLen", PipelineLogValue::integer(characterCount(reply.text))}},
              kFormatFunction);
    // The text is moved out last, after its length has been logged.
    return {std::move(reply.text), reply.rawText.value_or(std::string(transcript)), latency};
}

GeminiTranscriptionResult GeminiAudioService::transcribeAndFormat(std::span<const float> samples,
                                                                  double sampleRate, Structure structure,
                                                                  std::stop_token stop) {
    if (samples.empty()) return {"", std::nullopt, 0};
    // Started before the encoding, so the latency covers the WAV and base64 work as well as the
    // request.
    const double started = clock_.uptime();
    const std::optional<WavFile> wav = encodeWAV(samples, sampleRate);
    // Checked before anything is logged or sent, so a failed encoding leaves no begin event
    // without an outcome.
    if (!wav) throw GeminiAudioError::audioEncodingFailed();
    const std::string audioBase64 = base64Text(*wav);
    // The length of the recording, not of the upload: 24000 samples at 16000 Hz give 1500.
    const std::int64_t audioMs = wholeMilliseconds(static_cast<double>(samples.size()) / sampleRate);
    log_.info("gemini.transcribe.begin", kCategory, logContext(),
              {{"modelSource", PipelineLogValue::string("server")},
               {"audioMs", PipelineLogValue::integer(audioMs)},
               {"audioKB", PipelineLogValue::integer(static_cast<std::int64_t>(wav->size() / 1024))},
               {"structure", PipelineLogValue::string(std::string(structure.rawValue()))}},
              kTranscribeFunction);
    std::string body;
    try {
        body = proxy_.transcribeAndFormat(audioBase64, kMimeType, structure.rawValue(), std::move(stop));
    } catch (const std::exception& error) {
        log_.log("gemini.transcribe.error", PipelineLogLevel::error, kCategory, logContext(), error.what(),
                 {{"latencyMs", PipelineLogValue::integer(latencyMilliseconds(started, clock_.uptime()))}},
                 kTranscribeFunction);
        throw;
    }
    // No transcript was sent that could stand in for a missing raw one, so no fallback is given.
    ProxyTextPayload reply = parseReply(body, std::nullopt);
    const std::int64_t latency = latencyMilliseconds(started, clock_.uptime());
    log_.info("gemini.transcribe.success", kCategory, logContext(),
              {{"latencyMs", PipelineLogValue::integer(latency)},
               {"resultLen", PipelineLogValue::integer(characterCount(reply.text))},
               {"audioMs", PipelineLogValue::integer(audioMs)}},
              kTranscribeFunction);
    return {std::move(reply.text), std::move(reply.rawText), latency};
}

// Asks the transcribe-and-format endpoint for the plain text structure. It does not use
// parseReply, so a reply that is empty after trimming is returned as an empty string instead of
// raising emptyTranscription.
std::string GeminiAudioService::transcribe(std::span<const float> samples, double sampleRate,
                                           std::stop_token stop) {
    if (samples.empty()) return "";
    const std::optional<WavFile> wav = encodeWAV(samples, sampleRate);
    if (!wav) throw GeminiAudioError::audioEncodingFailed();
    // The temporary base64 text lives until the call has returned, so it needs no name of its own.
    const std::string body = proxy_.transcribeAndFormat(
        base64Text(*wav), kMimeType, Structure(Structure::text).rawValue(), std::move(stop));
    return text::trimWhitespaceAndNewlines(ProxyResponseParser::parseText(body, std::nullopt).text);
}

}  // namespace parlendo
