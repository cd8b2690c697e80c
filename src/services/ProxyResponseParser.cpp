/*
 * Turns the server's reply bodies into payload structs, fills in the caller's fallback raw text
 * and drops implausible audio lengths. parseText tries the current shape first and turns to the
 * legacy candidates when that gives nothing, letting a DecodingError from the legacy read reach
 * its caller. The two session parsers know one shape each and decode through decodeOrInvalid, so a
 * DecodingError there becomes ProxyError::invalidResponse, the same error their later checks for
 * blank values raise.
 */
#include "services/ProxyResponseParser.h"

#include <vector>

#include "services/ProxyError.h"
#include "support/Json.h"
#include "support/Text.h"

namespace parlendo {
namespace {

using text::trimWhitespaceAndNewlines;

// The result is a reference and not a copy, so the parsed body must outlive its use.
const json::Json& requireArray(const json::Json& object, std::string_view key) {
    const json::Json& value = json::member(object, key);
    if (!value.is_array()) {
        throw DecodingError(
            "The data couldn\u2019t be read because it isn\u2019t in the correct format. (Expected to decode "
            "Array "
            "for key \"" +
            std::string(key) + "\".)");
    }
    return value;
}

// A reported audio length the recording could have: none is negative, and capture holds at most
// half an hour, so a day is far beyond any honest reply. Anything else is ignored as if absent,
// and the caller falls back on the length it measured itself.
std::optional<double> plausibleAudioSeconds(const json::Json& object) {
    constexpr double kMostSeconds = 24.0 * 60 * 60;
    const std::optional<double> seconds = json::optionalDouble(object, "audioSeconds");
    // Both bounds are inclusive: 0 and 86400 are kept, -1 and 86400.5 are not.
    if (!seconds || *seconds < 0 || *seconds > kMostSeconds) return std::nullopt;
    return seconds;
}

// The legacy reply, decoded whole before it is searched: the part texts of each candidate.
struct LegacyPayload {
    // A part without text is kept as an empty optional, which parseText skips.
    std::vector<std::vector<std::optional<std::string>>> candidates;
    std::optional<std::string> rawText;
};

// Because everything is decoded first, a wrong type in the second candidate throws even when the
// first one holds usable text. An empty candidates array decodes normally and leaves parseText
// with nothing to return.
LegacyPayload decodeLegacy(const json::Json& body) {
    LegacyPayload payload;
    for (const json::Json& candidate : requireArray(body, "candidates")) {
        const json::Json& content = json::member(candidate, "content");
        std::vector<std::optional<std::string>> texts;
        for (const json::Json& part : requireArray(content, "parts"))
            texts.push_back(json::optionalString(part, "text"));
        payload.candidates.push_back(std::move(texts));
    }
    payload.rawText = json::optionalString(body, "rawText");
    return payload;
}

// An empty result tells parseText to try the legacy shape. It covers a text that is blank as well
// as a member that fails to decode, so a good text beside a language of the wrong type also ends
// up there.
std::optional<ProxyTextPayload> decodeTextPayload(const json::Json& body,
                                                  const std::optional<std::string>& fallbackRawText) {
    try {
        ProxyTextPayload payload;
        payload.text = trimWhitespaceAndNewlines(json::requireString(body, "text"));
        payload.rawText = json::optionalString(body, "rawText");
        payload.language = json::optionalString(body, "language");
        payload.audioSeconds = plausibleAudioSeconds(body);
        if (payload.text.empty()) return std::nullopt;
        if (!payload.rawText) payload.rawText = fallbackRawText;
        return payload;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Parsing and decoding share the try block, so a DecodingError from either is converted. Other
// exceptions pass through unchanged.
template <typename Decode>
auto decodeOrInvalid(std::string_view body, Decode&& decode) {
    try {
        return decode(json::parse(body));
    } catch (const DecodingError&) {
        throw ProxyError::invalidResponse();
    }
}

}  // namespace

ProxyTextPayload ProxyResponseParser::parseText(std::string_view body,
                                                const std::optional<std::string>& fallbackRawText) {
    const json::Json parsed = json::parse(body);
    if (std::optional<ProxyTextPayload> payload = decodeTextPayload(parsed, fallbackRawText)) return *payload;
    const LegacyPayload legacy = decodeLegacy(parsed);
    for (const auto& parts : legacy.candidates) {
        for (const std::optional<std::string>& part : parts) {
            // The first usable part wins and later ones are not joined to it: the parts (none), "
            // ", " Hi " and "there" give "Hi".
            if (!part) continue;
            std::string trimmed = trimWhitespaceAndNewlines(*part);
            if (trimmed.empty()) continue;
            // The legacy shape carries no language or audio length. Its raw text replaces the
            // fallback whenever it is present, even if it is empty.
            return ProxyTextPayload{std::move(trimmed), legacy.rawText ? legacy.rawText : fallbackRawText,
                                    std::nullopt, std::nullopt};
        }
    }
    throw ProxyError::invalidResponse();
}

ProxySessionStartPayload ProxyResponseParser::parseSessionStart(std::string_view body) {
    ProxySessionStartPayload payload = decodeOrInvalid(body, [](const json::Json& parsed) {
        return ProxySessionStartPayload{json::requireString(parsed, "sessionId"),
                                        json::requireString(parsed, "status"),
                                        json::optionalString(parsed, "structure")};
    });
    // The trimmed copy serves only this test, and the identifier goes back to the caller with any
    // white space it came with.
    if (trimWhitespaceAndNewlines(payload.sessionId).empty()) throw ProxyError::invalidResponse();
    return payload;
}

ProxySessionTextPayload ProxyResponseParser::parseSessionText(
    std::string_view body, const std::optional<std::string>& fallbackRawText) {
    ProxySessionTextPayload payload = decodeOrInvalid(body, [](const json::Json& parsed) {
        // The values follow the declaration order of the struct's fields. Several share a type, so
        // swapping two of them would still compile.
        return ProxySessionTextPayload{
            json::requireString(parsed, "sessionId"), json::optionalString(parsed, "status"),
            json::requireString(parsed, "text"),      json::optionalString(parsed, "rawText"),
            json::optionalString(parsed, "language"), plausibleAudioSeconds(parsed)};
    });
    payload.sessionId = trimWhitespaceAndNewlines(payload.sessionId);
    payload.text = trimWhitespaceAndNewlines(payload.text);
    if (payload.sessionId.empty() || payload.text.empty()) throw ProxyError::invalidResponse();
    // The fallback is put in before the trimming, so it is trimmed too. A raw text that is present
    // but empty stays empty and does not bring in the fallback.
    if (!payload.rawText) payload.rawText = fallbackRawText;
    if (payload.rawText) payload.rawText = trimWhitespaceAndNewlines(*payload.rawText);
    if (payload.language) payload.language = trimWhitespaceAndNewlines(*payload.language);
    return payload;
}

}  // namespace parlendo
