/*
 * Converts between a publishable key and the host encoded in it, and judges which addresses may be
 * opened in a browser. The host is decoded and checked first, and the base URL is then built from
 * it with a scheme that depends on whether it is a loopback name. In the other direction a host is
 * packed into a key that the decoder reads back.
 */
#include "signin/PublishableKey.h"

#include <algorithm>

#include "support/Base64.h"

namespace parlendo {
namespace {

bool isLoopbackHost(std::string_view host) {
    // Strip the port: "[::1]:8080", "127.0.0.1:8080", "localhost:8080".
    std::string_view name = host;
    // Brackets are handled first because an IPv6 address contains colons itself: "[::1]:8080"
    // gives "::1", where a cut at the last colon would not.
    if (name.starts_with('[')) {
        const auto close = name.find(']');
        if (close == std::string_view::npos) return false;
        name = name.substr(1, close - 1);
    } else if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
        name = name.substr(0, colon);
    }
    return name == "127.0.0.1" || name == "::1" || name == "localhost";
}

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '[' || c == ']';
}

}  // namespace

std::optional<std::string> frontendApiHost(std::string_view publishableKey) {
    std::string_view encoded;
    if (publishableKey.starts_with("pk_test_")) {
        encoded = publishableKey.substr(8);
    } else if (publishableKey.starts_with("pk_live_")) {
        encoded = publishableKey.substr(8);
    } else {
        return std::nullopt;
    }
    std::string padded(encoded);
    while (padded.size() % 4 != 0) padded.push_back('=');
    const std::optional<Bytes> decoded = base64Decode(padded);
    // The closing '$' marks a complete host; a key whose decoded text lacks it is refused, and the
    // mark is dropped from the result.
    if (!decoded || decoded->empty() || decoded->back() != '$') return std::nullopt;
    std::string host(decoded->begin(), decoded->end() - 1);
    // Only a bare host (with port) may come out; anything else could steer requests elsewhere.
    if (host.empty() || !std::all_of(host.begin(), host.end(), isHostCharacter)) return std::nullopt;
    return host;
}

std::optional<std::string> frontendApiBaseUrl(std::string_view publishableKey) {
    const std::optional<std::string> host = frontendApiHost(publishableKey);
    if (!host) return std::nullopt;
    return (isLoopbackHost(*host) ? "http://" : "https://") + *host;
}

bool isWebAddress(std::string_view url) {
    // Spaces, control characters and non-ASCII bytes fail this test whether char is signed or not.
    if (!std::all_of(url.begin(), url.end(), [](char c) { return c > ' ' && c < 0x7f; })) return false;
    // Ignores case in the address only, so the scheme passed in must be lower case.
    const auto startsWith = [url](std::string_view scheme) {
        return url.size() >= scheme.size() &&
               std::equal(scheme.begin(), scheme.end(), url.begin(),
                          [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
    };
    const bool secure = startsWith("https://");
    if (!secure && !startsWith("http://")) return false;
    std::string_view host = url.substr(secure ? 8 : 7);
    host = host.substr(0, host.find_first_of("/?#"));
    return !host.empty() && (secure || isLoopbackHost(host));
}

std::string publishableKeyForHost(std::string_view host, bool live) {
    // "localhost$" is 10 bytes and encodes to 16 characters; dropping the two '=' leaves 14, which
    // frontendApiHost pads again.
    std::string encoded = base64Encode(std::string(host) + "$");
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    return (live ? "pk_live_" : "pk_test_") + encoded;
}

}  // namespace parlendo
