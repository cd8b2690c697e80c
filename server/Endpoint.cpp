/*
 * Maps request paths to endpoints and matches the textual routes. Both work on segments made by
 * splitPath, which are views into the caller's string and live no longer than it. An endpoint is
 * matched at the end of the path, while a route has to cover the whole path.
 */
#include "server/Endpoint.h"

#include <array>

namespace parlendo::standin {

namespace {

struct EndpointShape {
    Endpoint endpoint;
    std::array<std::string_view, 4> segments;  // "*" is the session id; unused tail entries empty
    std::string_view name;
};

// The literal segments are compared exactly, case included. A new shape must fit the array's four
// segments.
constexpr std::array<EndpointShape, 7> kShapes{{
    {Endpoint::transcribe, {"v1", "transcribe"}, "/v1/transcribe"},
    {Endpoint::format, {"v1", "format"}, "/v1/format"},
    {Endpoint::transcribeAndFormat, {"v1", "transcribe-and-format"}, "/v1/transcribe-and-format"},
    {Endpoint::dictationStart, {"v1", "dictation", "start"}, "/v1/dictation/start"},
    {Endpoint::dictationFinalize, {"v1", "dictation", "*", "finalize"}, "/v1/dictation/{id}/finalize"},
    {Endpoint::dictationPolish, {"v1", "dictation", "*", "polish"}, "/v1/dictation/{id}/polish"},
    {Endpoint::realtimeStart, {"v2", "dictation", "start"}, "/v2/dictation/start"},
}};

// The segments of an absolute path; nothing when it is not absolute.
std::optional<std::vector<std::string_view>> splitPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::vector<std::string_view> segments;
    std::size_t start = 1;
    while (true) {
        const std::size_t slash = path.find('/', start);
        // Without a further slash the count is npos, which takes the rest. "/a/" gives "a" and "",
        // and "/" gives one empty segment, so callers can see a trailing slash.
        segments.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return segments;
}

// Returns -1 for anything but a hex digit, which percentDecode tests before it combines the two
// digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string_view targetPath(std::string_view target) {
    // Without a '?' find gives npos, and substr then returns the whole target.
    return target.substr(0, target.find('?'));
}

std::optional<EndpointMatch> matchEndpoint(std::string_view path) {
    const auto segments = splitPath(path);
    if (!segments) return std::nullopt;
    for (std::string_view segment : *segments) {
        if (segment.empty()) return std::nullopt;
    }
    for (const EndpointShape& shape : kShapes) {
        // The shape's real length ends at its first empty entry: {"v1", "format"} counts 2.
        std::size_t count = 0;
        while (count < shape.segments.size() && !shape.segments[count].empty()) ++count;
        if (segments->size() < count) continue;
        // Lines the shape up with the path's tail. "/proxy/v1/transcribe" has 3 segments and the
        // shape 2, so comparison starts at offset 1 and "proxy" is passed over as base path.
        const std::size_t offset = segments->size() - count;
        EndpointMatch match{shape.endpoint, {}};
        bool matches = true;
        for (std::size_t i = 0; i < count && matches; ++i) {
            const std::string_view actual = (*segments)[offset + i];
            if (shape.segments[i] == "*") {
                match.sessionSegment = std::string(actual);
            } else {
                matches = actual == shape.segments[i];
            }
        }
        if (matches) return match;
    }
    return std::nullopt;
}

std::string_view endpointName(Endpoint endpoint) {
    for (const EndpointShape& shape : kShapes) {
        if (shape.endpoint == endpoint) return shape.name;
    }
    return "?";
}

bool routeMatches(std::string_view route, std::string_view method, std::string_view path) {
    const std::size_t space = route.find(' ');
    if (space == std::string_view::npos || route.substr(0, space) != method) return false;
    const auto expected = splitPath(route.substr(space + 1));
    const auto actual = splitPath(path);
    if (!expected || !actual || expected->size() != actual->size()) return false;
    for (std::size_t i = 0; i < expected->size(); ++i) {
        const bool wildcard = (*expected)[i] == "*" && !(*actual)[i].empty();
        if (!wildcard && (*expected)[i] != (*actual)[i]) return false;
    }
    return true;
}

bool routeHasWildcard(std::string_view route) {
    // Without a space npos + 1 wraps to 0, so the whole text is taken as the path.
    const auto segments = splitPath(route.substr(route.find(' ') + 1));
    if (!segments) return false;
    for (std::string_view segment : *segments) {
        if (segment == "*") return true;
    }
    return false;
}

std::optional<std::string> percentDecode(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            out += segment[i];
            continue;
        }
        // Both digits must lie inside the segment: "%4" is refused, while "%41" passes with i + 2
        // = 2 and size 3.
        if (i + 2 >= segment.size()) return std::nullopt;
        const int high = hexValue(segment[i + 1]);
        const int low = hexValue(segment[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a slash. Decoding after the path has been split keeps such
        // a slash inside its segment.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace parlendo::standin
