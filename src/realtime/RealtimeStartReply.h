#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "realtime/RealtimeDictationV2Service.h"

namespace parlendo::realtime {

// Where a stream connects: a WebSocket URL split into its parts.
struct StreamEndpoint {
    bool secure = false;  // wss
    std::string host;     // without brackets for IPv6
    std::uint16_t port = 0;
    std::string target;  // path and query, "/" at least
    std::string url;     // the absolute URL with its ws or wss scheme

    bool operator==(const StreamEndpoint&) const = default;
};

// The stream URL when it is absolute with a host and the scheme ws, wss, http (taken as ws) or
// https (taken as wss); never plain ws when the dictation server's base URL is https, so the
// tokens sent with the upgrade never leave an encrypted channel. Nothing otherwise.
std::optional<StreamEndpoint> parseStreamUrl(std::string_view text, std::string_view baseUrl);

// The start reply as a session. Throws DecodingError when a key is missing or of the wrong type,
// then ProxyError::invalidResponse, in this order, for an unusable "streamUrl", a blank "sessionId",
// a blank "resumeToken" and a "frameMs" too large for a frame's 32-bit duration field.
struct StartReply {
    RealtimeDictationV2Session session;  // streamURL normalised to ws or wss
    std::string receivedStreamUrl;       // "streamUrl" exactly as sent
};
StartReply decodeStartReply(std::string_view body, std::string_view baseUrl);

}  // namespace parlendo::realtime
