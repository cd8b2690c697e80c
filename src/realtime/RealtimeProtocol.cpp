/*
 * Builds the client's JSON text messages and turns the server's bytes into checked values or
 * exceptions. A received message first goes through parseServerMessage, which guarantees an
 * object; the other readers then pick out single members and tolerate missing or mistyped ones.
 * Stream errors become a ProxyError that carries the server's own code and text. Nothing here
 * keeps state, so the functions can be called in any order and from several threads.
 */
#include "realtime/RealtimeProtocol.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "services/ProxyError.h"
#include "support/Text.h"

namespace parlendo::realtime {
namespace {

// A message that cannot be encoded is reported as invalidResponse, so callers never send an empty
// text in its place.
std::string encodeMessage(const json::Json& message) {
    std::optional<std::string> text = json::encode(message);
    if (!text) throw ProxyError::invalidResponse();
    return std::move(*text);
}

}  // namespace

std::string helloMessage(std::string_view resumeToken) {
    json::Json message = json::Json::object();
    message["type"] = "session.hello";
    message["resumeToken"] = std::string(resumeToken);
    return encodeMessage(message);
}

std::string flushMessage() {
    return encodeMessage(json::Json{{"type", "segment.flush"}, {"segmentIndex", 1}});
}

std::string endMessage() {
    return encodeMessage(json::Json{{"type", "session.end"}});
}

json::Json parseServerMessage(std::string_view bytes) {
    json::Json message;
    try {
        message = json::parse(bytes);
    } catch (const json::Json::exception& e) {
        // A number beyond a double's range ("1e400") fails outside the parse errors.
        throw DecodingError(
            std::string("The data couldn\u2019t be read because it isn\u2019t in the correct format. (") +
            e.what() + ")");
    }
    if (message.is_array()) throw ProxyError::invalidResponse();
    if (!message.is_object()) {
        throw DecodingError(
            "The data couldn\u2019t be read because it isn\u2019t in the correct format. (JSON text did not "
            "start with array or object and option to allow fragments not set.)");
    }
    return message;
}

std::optional<std::string> trimmedText(const json::Json& message, std::string_view key) {
    if (!message.is_object()) return std::nullopt;
    const auto found = message.find(key);
    if (found == message.end() || !found->is_string()) return std::nullopt;
    std::string trimmed = text::trimWhitespaceAndNewlines(found->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::int64_t ackedSequence(const json::Json& message) noexcept {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if (!message.is_object()) return 0;
    const auto found = message.find("ackedSequence");
    if (found == message.end()) return 0;
    // The unsigned case must come first, because is_number_integer holds for unsigned values too,
    // and one above the signed maximum would then turn negative instead of being clamped.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    if (!found->is_number_float()) return 0;
    // Truncation drops the fraction on both sides of zero: 7.9 becomes 7 and -7.9 becomes -7.
    const double value = std::trunc(found->get<double>());
    // 2^63 is exactly representable; anything at or past it (or NaN) cannot be converted.
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775808.0) return kMax;
    // The test is strict because -2^63 itself still fits; converting a double outside the range
    // would be undefined behaviour.
    if (value < -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(value);
}

// The defaults stand in only for a missing or non-string member. A blank string counts as present
// and is trimmed to nothing, so a blank code shows as "[]".
std::string streamErrorText(const json::Json& message) {
    const auto field = [&](std::string_view key, std::string_view fallback) {
        const auto found = message.find(key);
        if (found == message.end() || !found->is_string()) return std::string(fallback);
        return text::trimWhitespaceAndNewlines(found->get_ref<const std::string&>());
    };
    return "Realtime V2 stream error [" + field("code", "unknown_error") +
           "]: " + field("message", "Unknown realtime stream error");
}

void checkStreamError(const json::Json& message) {
    const std::optional<std::string> type = messageType(message);
    if (type == "error" || type == "session.error")
        throw ProxyError::upstreamError(409, streamErrorText(message));
}

std::string uploadGapText(const json::Json& message) {
    // The replace handler substitutes invalid UTF-8 where the default would throw, so such bytes
    // cannot hide the upload gap behind an encoding error. An indent of -1 keeps the text on one
    // line.
    return "Realtime V2 upload gap: " + message.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

}  // namespace parlendo::realtime
