/*
 * Carries out the three steps of a dictation session against the server. Each call notes the time,
 * sends its request through proxy_, parses the reply, works out the latency, logs the success and
 * returns the result. Nothing here catches exceptions, so a failed call leaves without a success
 * entry. The service does not store the session identifier: the caller passes the one from
 * startSession to the later calls.
 */
#include "services/RailwayDictationService.h"

#include "services/EncodingTime.h"
#include "services/Latency.h"
#include "services/ProxyResponseParser.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr std::string_view kCategory = "network";

// Counts graphemes and not bytes, so that "é" adds 1 to a logged length although it takes at least
// two bytes in UTF-8.
std::int64_t characterCount(std::string_view text) {
    return static_cast<std::int64_t>(text::graphemeCount(text));
}

}  // namespace

std::string RailwayDictationService::startSession(Structure structure, std::stop_token stop) {
    const double started = clock_.uptime();
    const std::string_view raw = structure.rawValue();
    const ProxySessionStartPayload reply =
        ProxyResponseParser::parseSessionStart(proxy_.startDictationSession(raw, std::move(stop)));
    // The clock is read after parsing, so the latency includes the time to decode the reply as
    // well as the request.
    const std::int64_t latency = latencyMilliseconds(started, clock_.uptime());
    log_.info("railway.dictation.start.success", kCategory, logContext(),
              {{"latencyMs", PipelineLogValue::integer(latency)},
               {"sessionId", PipelineLogValue::string(reply.sessionId)},
               {"structure", PipelineLogValue::string(reply.structure.value_or(std::string(raw)))}},
              "startSession(structure:)");
    return reply.sessionId;
}

RailwayRawTranscriptResult RailwayDictationService::finalizeSession(
    std::string_view sessionID, std::span<const float> samples, double sampleRate,
    std::optional<std::string_view> language, Structure structure,
    std::span<const WordReplacement> customWords, std::stop_token stop) {
    // This returns before the clock is read and before anything is logged, so an empty recording
    // leaves no success entry.
    if (samples.empty()) {
        return {std::string(sessionID), "", language ? std::optional<std::string>(*language) : std::nullopt,
                0.0, 0};
    }
    const std::optional<WavFile> wav = encodeWAV(samples, sampleRate);
    if (!wav) throw RailwayDictationError::audioEncodingFailed();
    // The samples are converted while the request is sent; that time is not part of the latency.
    EncodingTime encoding(clock_);
    const double started = clock_.uptime();
    // The request body uses wav and encoding while it is sent. Both are locals of this function
    // and must stay alive until this blocking call returns.
    const std::string body =
        proxy_.finalizeDictationSession(sessionID, *wav, "audio/wav", language, structure.rawValue(),
                                        customWords, std::move(stop), &encoding);
    ProxySessionTextPayload reply = ProxyResponseParser::parseSessionText(body, std::nullopt);
    // The conversion time is known only after the call, so it is read here and moves the start
    // forward: a start at 10.0, 0.3 seconds of converting and an end at 12.0 leave 1.7 seconds.
    const std::int64_t latency = latencyMilliseconds(started + encoding.seconds(), clock_.uptime());
    std::string text = text::trimWhitespaceAndNewlines(reply.text);
    if (text.empty()) throw RailwayDictationError::emptyTranscription();
    // Without a reported length the recording's own is used: 48000 samples at a rate of 16000 give
    // 3.0 seconds. The cast keeps the fraction.
    const double audioSeconds = reply.audioSeconds.value_or(static_cast<double>(samples.size()) / sampleRate);
    log_.info("railway.dictation.finalize.success", kCategory, logContext(),
              {{"latencyMs", PipelineLogValue::integer(latency)},
               {"sessionId", PipelineLogValue::string(reply.sessionId)},
               {"resultLen", PipelineLogValue::integer(characterCount(text))},
               {"audioSec", PipelineLogValue::real(audioSeconds)}},
              "finalizeSession(sessionID:samples:sampleRate:language:structure:customWords:)");
    // The strings are moved out only now because the log entry above still reads them.
    return {std::move(reply.sessionId), std::move(text), std::move(reply.language), audioSeconds, latency};
}

RailwayPolishResult RailwayDictationService::polishSession(std::string_view sessionID, Structure structure,
                                                           std::stop_token stop) {
    const double started = clock_.uptime();
    const std::string body =
        proxy_.polishDictationSession(sessionID, structure.rawValue(), true, std::move(stop));
    ProxySessionTextPayload reply = ProxyResponseParser::parseSessionText(body, std::nullopt);
    const std::int64_t latency = latencyMilliseconds(started, clock_.uptime());
    std::string text = text::trimWhitespaceAndNewlines(reply.text);
    // A reply without raw text gets a copy of the polished text, so both logged lengths are then
    // equal.
    std::string rawText = text::trimWhitespaceAndNewlines(reply.rawText.value_or(text));
    if (text.empty()) throw RailwayDictationError::emptyTranscription();
    log_.info("railway.dictation.polish.success", kCategory, logContext(),
              {{"latencyMs", PipelineLogValue::integer(latency)},
               {"sessionId", PipelineLogValue::string(reply.sessionId)},
               {"rawLen", PipelineLogValue::integer(characterCount(rawText))},
               {"resultLen", PipelineLogValue::integer(characterCount(text))}},
              "polishSession(sessionID:structure:)");
    return {std::move(reply.sessionId), std::move(text), std::move(rawText), latency};
}

}  // namespace parlendo
