#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "services/WebSocket.h"

namespace parlendo {

// The WebSocket client of a library opened at the first connection, on that caller's thread: the
// program's comes from the HTTP module, which only a realtime dictation needs it of, and which is
// usually loaded by then.
class LoadedWebSocketClient final : public WebSocketClient {
  public:
    // Throws std::exception with the reason when the client cannot be opened.
    using Opener = std::function<std::unique_ptr<WebSocketClient>()>;

    explicit LoadedWebSocketClient(Opener open) : open_(std::move(open)) {}

    // Throws TransportError with the reason when the client could not be opened; it is tried once.
    std::shared_ptr<WebSocketConnection> makeConnection(WebSocketOptions options) override;

  private:
    Opener open_;
    std::once_flag opened_;
    std::unique_ptr<WebSocketClient> client_;
    std::string problem_;  // why there is no client, when there is none
};

}  // namespace parlendo
