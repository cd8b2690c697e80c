/*
 * Turns a whole recording into text with one blocking proxy request. The samples become a WAV file
 * that only borrows them, the reply body is parsed, and the trimmed text goes back with its
 * language, duration and latency. One clock reading, taken before the encoding, is the start of
 * both the success and the failure latency.
 */
#include "services/VoxtralService.h"

#include "services/Latency.h"
#include "services/ProxyResponseParser.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr std::string_view kCategory = "voxtral";
constexpr const char* kFunction = "transcribe(samples:sampleRate:language:)";

}  // namespace

VoxtralTranscriptionResult VoxtralService::transcribe(std::span<const float> samples, double sampleRate,
                                                      std::optional<std::string_view> language,
                                                      std::stop_token stop) {
    std::optional<std::string> givenLanguage;
    if (language) givenLanguage = std::string(*language);
    // Comes before the encoding, so an empty recording succeeds even at a rate that encodeWAV
    // would refuse.
    if (samples.empty()) return {"", givenLanguage, 0.0, 0};

    const double started = clock_.uptime();
    const std::optional<WavFile> wav = encodeWAV(samples, sampleRate);
    if (!wav) throw VoxtralError::audioEncodingFailed();
    // Fallback for a reply without a duration: 24000 samples at 16000 give 1.5. Their WAV has
    // 48044 bytes, logged below as 46 KB because the division rounds down.
    const double samplesSeconds = static_cast<double>(samples.size()) / sampleRate;
    log_.info("voxtral.transcribe.begin", kCategory, logContext(),
              {{"modelSource", PipelineLogValue::string("server")},
               {"audioSec", PipelineLogValue::real(samplesSeconds)},
               {"audioKB", PipelineLogValue::integer(static_cast<std::int64_t>(wav->size() / 1024))},
               {"language", PipelineLogValue::string(givenLanguage.value_or("auto"))}},
              kFunction);

    std::string body;
    try {
        body = proxy_.transcribe(*wav, "audio/wav", language, std::move(stop));
    } catch (const std::exception& error) {
        log_.log("voxtral.transcribe.error", PipelineLogLevel::error, kCategory, logContext(), error.what(),
                 {{"latencyMs", PipelineLogValue::integer(latencyMilliseconds(started, clock_.uptime()))}},
                 kFunction);
        // A bare throw passes on the same exception object; throwing error instead would slice it
        // to std::exception.
        throw;
    }
    ProxyTextPayload reply;
    try {
        reply = ProxyResponseParser::parseText(body, std::nullopt);
    } catch (const std::exception&) {
        // Replaces whatever the parser threw, so callers meet one error kind for an unreadable
        // reply.
        throw VoxtralError::invalidResponse();
    }
    std::string text = text::trimWhitespaceAndNewlines(reply.text);
    const std::int64_t latency = latencyMilliseconds(started, clock_.uptime());
    const double audioSeconds = reply.audioSeconds.value_or(samplesSeconds);
    log_.info("voxtral.transcribe.success", kCategory, logContext(),
              {{"latencyMs", PipelineLogValue::integer(latency)},
               {"resultLen", PipelineLogValue::integer(static_cast<std::int64_t>(text::graphemeCount(text)))},
               {"audioSec", PipelineLogValue::real(audioSeconds)},
               {"detectedLang", PipelineLogValue::string(reply.language.value_or("unknown"))}},
              kFunction);
    // The text is moved only now, after the log entry has counted its graphemes.
    return {std::move(text), reply.language ? reply.language : givenLanguage, audioSeconds, latency};
}

}  // namespace parlendo
