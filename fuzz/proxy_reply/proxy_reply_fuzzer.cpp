// The dictation server's reply bodies, read by the shared reply parser and the request layer.
#include <cstdlib>

#include "common/FuzzInput.h"
#include "services/ProxyClient.h"
#include "services/ProxyError.h"
#include "services/ProxyResponseParser.h"
#include "support/Error.h"
#include "support/Text.h"

namespace {

using namespace parlendo;

bool isBlank(std::string_view text) {
    return text::trimWhitespaceAndNewlines(text).empty();
}

// Two outcomes pass: a payload whose text is more than whitespace, or a refusal as DecodingError
// or as ProxyError of kind invalidResponse. An exception of another type leaves the target and
// stops the run.
void parseText(std::string_view body, const std::optional<std::string>& fallback) {
    try {
        const ProxyTextPayload payload = ProxyResponseParser::parseText(body, fallback);
        if (isBlank(payload.text)) std::abort();
    } catch (const DecodingError&) {
    } catch (const ProxyError& error) {
        if (error.kind() != ProxyError::Kind::invalidResponse) std::abort();
    }
}

void parseSession(std::string_view body) {
    try {
        if (isBlank(ProxyResponseParser::parseSessionStart(body).sessionId)) std::abort();
    } catch (const ProxyError& error) {
        if (error.kind() != ProxyError::Kind::invalidResponse) std::abort();
    }
    // A try of its own, so that a body refused as a session start is still read as session text.
    try {
        const ProxySessionTextPayload payload = ProxyResponseParser::parseSessionText(body, "fallback");
        // Looser than the check on the session start: whitespace alone passes here, and only an
        // empty id or text aborts.
        if (payload.sessionId.empty() || payload.text.empty()) std::abort();
    } catch (const ProxyError& error) {
        if (error.kind() != ProxyError::Kind::invalidResponse) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::asText(data, size);
    parseText(body, std::nullopt);
    // The same body again, now with a fallback to use; the text must still not be blank.
    parseText(body, "fallback");
    parseSession(body);
    if (const std::optional<std::string> message = ProxyClient::unauthorizedMessage(body)) {
        if (isBlank(*message)) std::abort();
    }
    return 0;
}
