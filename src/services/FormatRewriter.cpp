/*
 * Has the proxy rewrite a text for a structure and returns the reply's text, trimmed. The request
 * and the parsing are guarded separately, so that each failure is logged under its own event, with
 * a latency counted from the same starting point. The overload that takes a format only looks up
 * its structure and then goes through the first one.
 */
#include "services/FormatRewriter.h"

#include <fmt/format.h>

#include "formats/FormatCatalog.h"
#include "services/Latency.h"
#include "services/ProxyResponseParser.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr std::string_view kCategory = "format";
constexpr const char* kFunction = "rewrite(text:structure:correctASRErrors:)";

// Counts graphemes rather than bytes, so an accented letter of two UTF-8 bytes adds 1 to the
// logged length.
std::int64_t characterCount(std::string_view text) {
    return static_cast<std::int64_t>(text::graphemeCount(text));
}

}  // namespace

// The code is the position in Kind: apiError 0, invalidResponse 1, parseError 2. Inserting or
// reordering cases changes the codes that callers and logs see.
RewriterError::RewriterError(Kind kind, std::string description)
    : Error("Parlendo.RewriterError", static_cast<long>(kind), std::move(description)), kind_(kind) {}

RewriterError RewriterError::apiError(long statusCode, std::string_view message) {
    return RewriterError(Kind::apiError, fmt::format("API error ({}): {}", statusCode, message));
}

RewriterError RewriterError::invalidResponse() {
    return RewriterError(Kind::invalidResponse, "Invalid response from API");
}

RewriterError RewriterError::parseError() {
    return RewriterError(Kind::parseError, "Failed to parse API response");
}

std::string FormatRewriter::rewrite(std::string_view text, Structure structure, bool correctASRErrors,
                                    std::stop_token stop) {
    const double started = clock_.uptime();
    const std::optional<PipelineLogContext> context = logContext();
    // Without a context the text counts as not allowed, so the flag is false unless a context
    // explicitly permits it.
    const bool includeText = context && context->includeDictatedText;
    log_.info("format.rewrite.begin", kCategory, context,
              {{"modelSource", PipelineLogValue::string("server")},
               {"structure", PipelineLogValue::string(std::string(structure.rawValue()))},
               {"correctASR", PipelineLogValue::boolean(correctASRErrors)},
               {"textLen", PipelineLogValue::integer(characterCount(text))},
               {"text", PipelineLogValue::dictatedText(text, includeText)}},
              kFunction);
    // Declared outside the try because the parsing below needs it, and a parser failure must not
    // be logged as a request failure.
    std::string body;
    try {
        body = proxy_.format(text, structure.rawValue(), correctASRErrors, std::move(stop));
    } catch (const std::exception& error) {
        log_.log("format.rewrite.apiError", PipelineLogLevel::error, kCategory, logContext(), error.what(),
                 {{"latencyMs", PipelineLogValue::integer(latencyMilliseconds(started, clock_.uptime()))}},
                 kFunction);
        // A bare throw passes on the original object; throwing error by name would slice it to
        // std::exception.
        throw;
    }
    ProxyTextPayload reply;
    try {
        // The text that was sent serves as the raw text to fall back on.
        reply = ProxyResponseParser::parseText(body, std::string(text));
    } catch (const std::exception&) {
        // Only the size of the unreadable body is logged, not its content, which may hold dictated
        // text.
        log_.error("format.rewrite.parseError", kCategory, logContext(),
                   {{"latencyMs", PipelineLogValue::integer(latencyMilliseconds(started, clock_.uptime()))},
                    {"bytes", PipelineLogValue::integer(static_cast<std::int64_t>(body.size()))}},
                   kFunction);
        throw RewriterError::parseError();
    }
    // A reply of nothing but whitespace ends as an empty string and still counts as a success
    // here.
    std::string rewritten = text::trimWhitespaceAndNewlines(reply.text);
    log_.info("format.rewrite.success", kCategory, logContext(),
              {{"latencyMs", PipelineLogValue::integer(latencyMilliseconds(started, clock_.uptime()))},
               {"resultLen", PipelineLogValue::integer(characterCount(rewritten))}},
              kFunction);
    return rewritten;
}

std::string FormatRewriter::rewrite(std::string_view text, const FormatDefinition& format,
                                    bool correctASRErrors, std::stop_token stop) {
    log_.debug("format.rewrite.legacyFormat", kCategory, logContext(),
               {{"formatId", PipelineLogValue::string(format.id)},
                {"correctASR", PipelineLogValue::boolean(correctASRErrors)}},
               "rewrite(text:format:correctASRErrors:)");
    // The overload called here writes the begin event and the outcome, so this one adds just the
    // debug entry.
    return rewrite(text, FormatCatalog::structure(format.id), correctASRErrors, std::move(stop));
}

}  // namespace parlendo
