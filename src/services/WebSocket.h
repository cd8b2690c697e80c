#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/HttpTransport.h"

namespace parlendo {

using SteadyTime = std::chrono::steady_clock::time_point;

// Where a WebSocket connects: its URL split into its parts.
struct WebSocketEndpoint {
    bool secure = false;  // wss
    std::string host;     // without brackets for IPv6
    std::uint16_t port = 0;
    std::string target;  // path and query, "/" at least
    std::string url;     // the absolute URL with its ws or wss scheme

    bool operator==(const WebSocketEndpoint&) const = default;
};

struct WebSocketOptions {
    // The largest server message accepted; a larger one fails the read.
    std::size_t readMessageMax = 1 << 20;
    // How long a close may wait for the peer's close frame before the socket is shut.
    std::chrono::milliseconds closeTimeout{2000};
    // A PEM certificate authority trusted beside the system's store (for tests).
    std::optional<std::string> extraCaPem;
};

struct WebSocketMessage {
    bool text = true;
    std::string data;
};

// One WebSocket client connection (ws or wss). The blocking calls wait for the operation up to a
// deadline. Calls may come from any thread, with at most one send and one receive outstanding at a
// time; close may be called at any moment, also while another thread sends or receives. Failures
// throw TransportError.
class WebSocketConnection {
  public:
    // Shuts the socket without a close handshake; never waits.
    virtual ~WebSocketConnection() = default;

    // Resolves, connects, runs TLS for wss (peer and host name verified) and the upgrade with the
    // headers. Past the deadline the attempt is abandoned with a time-out.
    virtual void connect(const WebSocketEndpoint& endpoint, const HttpHeaders& headers,
                         SteadyTime deadline) = 0;
    // Sends one message; past the deadline the connection is shut and the send fails with a time-out.
    virtual void send(std::string_view data, bool text, SteadyTime deadline) = 0;
    // The next message, or nothing when the deadline passes first. The read is not abandoned then:
    // it stays outstanding and the next receive takes its result, so a message arriving part-way
    // through a wait is never lost or cut.
    virtual std::optional<WebSocketMessage> receive(SteadyTime deadline) = 0;
    // Sends a close frame with the code and no reason and waits for the peer's, at most the close
    // timeout; then the socket is shut. After a failure, or when already closing, it only shuts the
    // socket. Outstanding sends and receives fail. Never throws.
    virtual void close(std::uint16_t code) noexcept = 0;

    // The peer's close code when it sent one, else the code this side closed with, else 0.
    virtual int closeCode() const = 0;
    // The peer's close reason when it gave one.
    virtual std::optional<std::string> closeReason() const = 0;
};

// Makes the connections. Every connection must be closed or destroyed before the client that made
// it goes.
class WebSocketClient {
  public:
    virtual ~WebSocketClient() = default;

    // Throws TransportError when no connection can be made.
    virtual std::shared_ptr<WebSocketConnection> makeConnection(WebSocketOptions options) = 0;
};

// A wait that outlived its limit: "The request timed out." (-1001).
TransportError websocketTimeout();

}  // namespace parlendo
