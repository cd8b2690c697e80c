#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "realtime/wire/RealtimeWire.h"
#include "support/Json.h"

// The realtime client's messages and its reading of the server's, as pure functions.
namespace parlendo::realtime {

// The client's text messages, compact JSON.
std::string helloMessage(std::string_view resumeToken);
std::string flushMessage();
std::string endMessage();

// A server message as a JSON object. Throws DecodingError when it is not JSON or its top level is
// a bare value (fragments are not allowed), ProxyError::invalidResponse when it is an array.
json::Json parseServerMessage(std::string_view bytes);

// A member that is a string, trimmed of white space and newlines; nothing when missing, of another
// type or blank.
std::optional<std::string> trimmedText(const json::Json& message, std::string_view key);

// "ackedSequence": an integer as is, a fraction truncated toward zero, values beyond the 64-bit
// range clamped to it; 0 when missing or not a number.
std::int64_t ackedSequence(const json::Json& message) noexcept;

// Throws ProxyError::upstreamError(409, streamErrorText) for "error" and "session.error".
void checkStreamError(const json::Json& message);
// "Realtime V2 stream error [<code>]: <message>", both trimmed, with their defaults.
std::string streamErrorText(const json::Json& message);
// "Realtime V2 upload gap: " and every key and value of the message.
std::string uploadGapText(const json::Json& message);

}  // namespace parlendo::realtime
