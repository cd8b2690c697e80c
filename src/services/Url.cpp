/*
 * Takes apart, extends, escapes and checks URLs as plain text. split cuts a URL into three
 * adjoining views; appendingPath puts them together again around a longer path, and decodedPath
 * decodes the middle one. isHttpUrl narrows its text step by step, from length and characters
 * through scheme and slashes to the authority, and leaves the rest to isHostAndPort. The internal
 * views point into the caller's text, while the public functions return strings of their own or a
 * bool.
 */
#include "services/Url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace parlendo::url {
namespace {

struct Parts {
    std::string_view head;  // scheme and authority
    std::string_view path;
    std::string_view tail;  // query and fragment, with their "?" or "#"
};

Parts split(std::string_view url) {
    const std::size_t scheme = url.find("://");
    // The search for the path starts behind "://" so that its slashes are not taken for the path.
    // Without a scheme it starts at 0, and "a/b" has the head "a".
    const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t pathStart = std::min(url.find_first_of("/?#", authority), url.size());
    const std::size_t pathEnd = std::min(url.find_first_of("?#", pathStart), url.size());
    return {url.substr(0, pathStart), url.substr(pathStart, pathEnd - pathStart), url.substr(pathEnd)};
}

bool isSegmentCharacter(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // "/" and "%" are missing on purpose: within one segment they are data, so encodePathSegment
    // turns "a/b%" into "a%2Fb%25".
    static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@";
    return kAllowed.find(static_cast<char>(c)) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Malformed escapes are kept as written.
std::string percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound makes sure that both digits exist before they are read: "%41" becomes "A",
        // while "%4" at the end stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            result += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

// libcurl's bound on the length of a URL.
constexpr std::size_t kMaxUrlLength = 8'000'000;

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Texts of different lengths compare as unequal, so "http" does not match "https".
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits only, at most 65535; leading zeros are fine, and so is no digit at all.
bool isPort(std::string_view port) {
    if (port.empty()) return true;
    if (!std::ranges::all_of(port, isAsciiDigit)) return false;
    // "00080" is judged as "80", and "000" leaves no digits and passes as zero.
    const std::size_t first = std::min(port.find_first_not_of('0'), port.size());
    const std::string_view digits = port.substr(first);
    // With five digits on both sides, text order equals numeric order, so "65535" passes and
    // "65536" does not. No conversion means that no overflow can occur.
    return digits.size() < 5 || (digits.size() == 5 && digits <= "65535");
}

// "[address]" or "[address%zone]": the address in IPv6 notation, the zone (after "%" or its
// escape "%25") one to fifteen characters.
bool isBracketedIpv6(std::string_view host) {
    // The brackets are part of host, and the shortest address, "[::]", has four characters.
    if (host.size() < 4) return false;
    const std::string_view inner = host.substr(1, host.size() - 2);
    const std::size_t end = std::min(inner.find_first_not_of("0123456789abcdefABCDEF:."), inner.size());
    if (end < inner.size()) {
        if (inner[end] != '%') return false;
        std::string_view zone = inner.substr(end + 1);
        // "%25eth0" gives the zone "eth0". A zone that is just "25" is kept, since removing it
        // would leave nothing.
        if (zone.starts_with("25") && zone.size() > 2) zone.remove_prefix(2);
        if (zone.empty() || zone.size() > 15) return false;
    }
    unsigned char address[16];
    // The scan above only limits the characters, so "1:2" gets this far and is refused here. The
    // copy gives inet_pton the terminated string it needs.
    return inet_pton(AF_INET6, std::string(inner.substr(0, end)).c_str(), address) == 1;
}

// The host of an authority with its credentials taken off: a name, an IPv4 address in any of its
// forms, or a bracketed IPv6 address; then an optional port.
bool isHostAndPort(std::string_view hostAndPort) {
    std::string_view host = hostAndPort;
    std::string_view port;
    // Brackets are handled first because an IPv6 address has colons of its own: "[::1]:8080"
    // splits into "[::1]" and "8080". Elsewhere the first colon starts the port, so "a:b:c" fails
    // on the port "b:c".
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view after = host.substr(close + 1);
        if (!after.empty() && after.front() != ':') return false;
        host = host.substr(0, close + 1);
        if (!after.empty()) port = after.substr(1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty() || !isPort(port)) return false;
    if (host.front() == '[') return isBracketedIpv6(host);
    // A name is taken with its escapes decoded.
    const std::string name = percentDecoded(host);
    // The check runs on the decoded name, so an escaped line break as in "a%0Ab" is caught here
    // although isHttpUrl saw only ordinary characters.
    if (std::ranges::any_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x20; })) return false;
    return name.find_first_of(std::string_view(" \r\n\t/:#?!@{}[]\\$'\"^`*<>=;,+&()")) ==
           std::string_view::npos;
}

}  // namespace

std::string appendingPath(std::string_view url, std::string_view encodedPath) {
    const Parts parts = split(url);
    std::string_view basePath = parts.path;
    while (!basePath.empty() && basePath.back() == '/') basePath.remove_suffix(1);
    std::string result;
    result.reserve(url.size() + encodedPath.size() + 1);
    result.append(parts.head).append(basePath);
    if (encodedPath.empty() || encodedPath.front() != '/') result += '/';
    result.append(encodedPath).append(parts.tail);
    return result;
}

std::string encodePathSegment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // As an unsigned value, a byte above 0x7F gives valid indexes into kHex: "é" in its
        // two-byte UTF-8 form becomes "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (isSegmentCharacter(byte)) {
            result += c;
        } else {
            result += '%';
            result += kHex[byte >> 4];
            result += kHex[byte & 0xF];
        }
    }
    return result;
}

// The split comes before the decoding, so an escaped "?" stays in the path and does not end it. An
// escaped "/" can no longer be told from a separator in the result.
std::string decodedPath(std::string_view url) {
    return percentDecoded(split(url).path);
}

bool isHttpUrl(std::string_view text) {
    if (text.size() > kMaxUrlLength) return false;
    const auto junk = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    if (std::ranges::any_of(text, junk)) return false;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view scheme = text.substr(0, colon);
    if (!equalsIgnoringAsciiCase(scheme, "http") && !equalsIgnoringAsciiCase(scheme, "https")) return false;
    std::string_view rest = text.substr(colon + 1);
    const std::size_t slashes = std::min(rest.find_first_not_of('/'), rest.size());
    if (slashes < 1 || slashes > 3) return false;
    rest.remove_prefix(slashes);
    // From "user:pw@h:80/p" this takes "user:pw@h:80", which the next step cuts to "h:80". With
    // "a@b@c" the rest is "b@c", and isHostAndPort refuses the remaining "@".
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Credentials end at the first "@"; whatever they hold is theirs.
    if (const std::size_t at = authority.find('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    return isHostAndPort(authority);
}

}  // namespace parlendo::url
