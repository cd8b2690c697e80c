#pragma once

#include <memory>

#include "services/WebSocket.h"

namespace parlendo {

// WebSockets over Boost.Beast, with OpenSSL for wss. An I/O context with one thread of its own runs
// every connection made here, each through a strand of its own; a blocking call runs asynchronous
// operations there and waits for them. The destructor waits for that thread.
class BeastWebSocketClient final : public WebSocketClient {
  public:
    BeastWebSocketClient();
    ~BeastWebSocketClient() override;
    BeastWebSocketClient(const BeastWebSocketClient&) = delete;
    BeastWebSocketClient& operator=(const BeastWebSocketClient&) = delete;

    std::shared_ptr<WebSocketConnection> makeConnection(WebSocketOptions options) override;

    struct Io;

  private:
    std::unique_ptr<Io> io_;
};

}  // namespace parlendo
