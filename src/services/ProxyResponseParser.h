#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parlendo {

// A transcription or formatting reply.
struct ProxyTextPayload {
    std::string text;
    std::optional<std::string> rawText;
    std::optional<std::string> language;
    std::optional<double> audioSeconds;

    bool operator==(const ProxyTextPayload&) const = default;
};

// The reply to a dictation session start.
struct ProxySessionStartPayload {
    std::string sessionId;
    std::string status;
    std::optional<std::string> structure;

    bool operator==(const ProxySessionStartPayload&) const = default;
};

// The reply to finalizing or polishing a dictation session.
struct ProxySessionTextPayload {
    std::string sessionId;
    std::optional<std::string> status;
    std::string text;
    std::optional<std::string> rawText;
    std::optional<std::string> language;
    std::optional<double> audioSeconds;

    bool operator==(const ProxySessionTextPayload&) const = default;
};

// Readers of the dictation server's reply bodies. Members are decoded strictly (a present member
// of the wrong type fails the record, null counts as absent for an optional one, other members
// are ignored); "trimmed" means of white space and line breaks. An "audioSeconds" that is negative
// or longer than a day is taken as absent.
class ProxyResponseParser {
  public:
    // {"text", "rawText"?, "language"?, "audioSeconds"?} with a text that is not blank: the text
    // trimmed, the raw text (or else the fallback) as given. Otherwise the legacy shape
    // {"candidates": [{"content": {"parts": [{"text"?}]}}], "rawText"?}: the first part text that
    // is not blank, trimmed. Throws DecodingError when neither shape decodes, and
    // ProxyError::invalidResponse when the legacy shape holds no usable text.
    static ProxyTextPayload parseText(std::string_view body,
                                      const std::optional<std::string>& fallbackRawText);

    // {"sessionId", "status", "structure"?}, returned as decoded (the identifier untrimmed). Throws
    // ProxyError::invalidResponse when it does not decode or the identifier is blank.
    static ProxySessionStartPayload parseSessionStart(std::string_view body);

    // {"sessionId", "status"?, "text", "rawText"?, "language"?, "audioSeconds"?}: identifier, text,
    // raw text (or else the fallback) and language trimmed. Throws ProxyError::invalidResponse when
    // it does not decode or the identifier or the text is blank.
    static ProxySessionTextPayload parseSessionText(std::string_view body,
                                                    const std::optional<std::string>& fallbackRawText);
};

}  // namespace parlendo
