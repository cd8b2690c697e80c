/*
 * Turns the server's reply to a session start into a session whose stream URL has been taken
 * apart, checked and rebuilt. decodeStartReply reads the members and passes the URL through
 * parseStreamUrl, which works from left to right: scheme, authority, port, then path and query. A
 * URL it cannot accept gives an empty result there, which decodeStartReply turns into an
 * exception. The rebuilt URL goes into the session, while the received one is returned beside it
 * unchanged.
 */
#include "realtime/RealtimeStartReply.h"

#include <charconv>
#include <limits>

#include "realtime/RealtimeProtocol.h"
#include "services/ProxyError.h"
#include "support/Json.h"
#include "support/Text.h"

namespace parlendo::realtime {
namespace {

// Changes only A to Z, so the result does not depend on the locale as tolower would.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isSchemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Printable ASCII without spaces: what a parsed URL may hold.
bool plainUrlText(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

// The whole text must be a number from 1 to 65535: an empty text, "80x", "-1", "0" and "65536" all
// give nothing.
std::optional<std::uint16_t> parsePort(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<StreamEndpoint> parseStreamUrl(std::string_view text, std::string_view baseUrl) {
    if (text.empty() || !plainUrlText(text)) return std::nullopt;
    const std::size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(text[i], i == 0)) return std::nullopt;
    const std::string scheme = lowerAscii(text.substr(0, colon));
    StreamEndpoint endpoint;
    if (scheme == "ws" || scheme == "http") {
        endpoint.secure = false;
    } else if (scheme == "wss" || scheme == "https") {
        endpoint.secure = true;
    } else {
        return std::nullopt;
    }
    if (!endpoint.secure && lowerAscii(baseUrl.substr(0, 8)) == "https://") return std::nullopt;

    const std::string_view rest = text.substr(colon + 3);
    // The authority ends at the first of these marks, so a colon or an @ in the path or query is
    // not taken for a port or for credentials.
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    // Credentials in the URL would travel beside the tokens; no server needs them.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority;
    std::optional<std::uint16_t> port;
    // A bracketed host is an IPv6 literal whose colons do not mark a port. "[::1]:8443" gives host
    // "::1" and port 8443; anything but a port after the bracket is refused.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':' || !(port = parsePort(after.substr(1)))) return std::nullopt;
        }
    } else if (const std::size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
        host = authority.substr(0, portColon);
        // A colon promises a port, so "h:" with nothing after it is refused and does not fall back
        // to the default.
        if (!(port = parsePort(authority.substr(portColon + 1)))) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    endpoint.host = std::string(host);
    endpoint.port = port.value_or(endpoint.secure ? 443 : 80);

    std::string_view target =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    // A fragment has meaning only on the client's side and is not part of a request, so it is cut
    // off.
    if (const std::size_t hash = target.find('#'); hash != std::string_view::npos)
        target = target.substr(0, hash);
    // A request target must start with a slash: an empty one becomes "/" and "?x=1" becomes
    // "/?x=1".
    endpoint.target =
        target.empty() || target.front() != '/' ? "/" + std::string(target) : std::string(target);
    // The authority is copied as written, so a default port appears in endpoint.port but not in
    // the URL. An empty target adds no slash here, although endpoint.target is "/".
    endpoint.url = std::string(endpoint.secure ? "wss://" : "ws://") + std::string(authority) +
                   (target.empty() ? std::string() : endpoint.target);
    return endpoint;
}

// Reads every member before judging any value, so a missing "frameMs" is reported even when
// "streamUrl" is unusable too.
StartReply decodeStartReply(std::string_view body, std::string_view baseUrl) {
    const json::Json reply = json::parse(body);
    if (!reply.is_object())
        throw DecodingError("Expected to decode Dictionary<String, Any> but found another type.");
    const std::string sessionId = json::requireString(reply, "sessionId");
    const std::string streamUrl = json::requireString(reply, "streamUrl");
    const std::string resumeToken = json::requireString(reply, "resumeToken");
    const json::Json& transport = json::member(reply, "transport");
    if (!transport.is_object())
        throw DecodingError("Expected to decode Dictionary<String, Any> for \"transport\".");
    const std::int64_t frameMs = json::requireInt64(transport, "frameMs");

    const std::optional<StreamEndpoint> endpoint = parseStreamUrl(streamUrl, baseUrl);
    if (!endpoint) throw ProxyError::invalidResponse();
    if (text::trimWhitespaceAndNewlines(sessionId).empty()) throw ProxyError::invalidResponse();
    if (text::trimWhitespaceAndNewlines(resumeToken).empty()) throw ProxyError::invalidResponse();
    const std::int64_t frameMS = frameLength(frameMs);
    // The live sender casts the frame length to 32 bits without a check of its own and relies on
    // this one; 4294967296 would become 0 there.
    if (frameMS > std::numeric_limits<std::uint32_t>::max()) throw ProxyError::invalidResponse();
    // The blank checks trimmed only temporary copies; the session id and the token are passed on
    // exactly as received, outer spaces included.
    return {{sessionId, endpoint->url, resumeToken, frameMS}, streamUrl};
}

}  // namespace parlendo::realtime
