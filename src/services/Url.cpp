#include "services/Url.h"

#include <algorithm>

namespace parlendo::url {
namespace {

struct Parts {
    std::string_view head;  // scheme and authority
    std::string_view path;
    std::string_view tail;  // query and fragment, with their "?" or "#"
};

Parts split(std::string_view url) {
    const std::size_t scheme = url.find("://");
    const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t pathStart = std::min(url.find_first_of("/?#", authority), url.size());
    const std::size_t pathEnd = std::min(url.find_first_of("?#", pathStart), url.size());
    return {url.substr(0, pathStart), url.substr(pathStart, pathEnd - pathStart), url.substr(pathEnd)};
}

bool isSegmentCharacter(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@";
    return kAllowed.find(static_cast<char>(c)) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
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

std::string decodedPath(std::string_view url) {
    const std::string_view path = split(url).path;
    std::string result;
    result.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 &&
            hexValue(path[i + 2]) >= 0) {
            result += static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            i += 2;
        } else {
            result += path[i];
        }
    }
    return result;
}

}  // namespace parlendo::url
