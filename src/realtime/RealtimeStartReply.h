#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "realtime/RealtimeDictationV2Service.h"
#include "services/WebSocket.h"

namespace parlendo::realtime {

// Where a stream connects.
using StreamEndpoint = WebSocketEndpoint;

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
