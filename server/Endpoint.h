#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlendo::standin {

enum class Endpoint {
    transcribe,
    format,
    transcribeAndFormat,
    dictationStart,
    dictationFinalize,
    dictationPolish,
    realtimeStart,
};

struct EndpointMatch {
    Endpoint endpoint;
    std::string sessionSegment;  // finalize and polish: the session id as sent, still percent-encoded
};

// The path of a request target, without its query.
std::string_view targetPath(std::string_view target);

// The endpoint a path addresses. The endpoint's path may follow a base path of non-empty segments
// ("/proxy/v1/transcribe"); an empty segment anywhere ("//v1/...", a trailing "/") matches nothing.
std::optional<EndpointMatch> matchEndpoint(std::string_view path);

// The endpoint's path as written in logs, "/v1/dictation/{id}/finalize".
std::string_view endpointName(Endpoint endpoint);

// Whether a route "METHOD /a/*/b" covers the request; "*" stands for one non-empty segment.
bool routeMatches(std::string_view route, std::string_view method, std::string_view path);
bool routeHasWildcard(std::string_view route);

// Decodes %XX escapes; nothing when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view segment);

}  // namespace parlendo::standin
