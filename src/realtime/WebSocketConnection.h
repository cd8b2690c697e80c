#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "realtime/RealtimeStartReply.h"
#include "services/HttpTransport.h"

namespace parlendo {

using SteadyTime = std::chrono::steady_clock::time_point;

// An I/O context with one thread of its own, on which every connection made over it runs. The
// destructor waits for that thread, so every connection must be closed or destroyed first.
class WebSocketIo {
  public:
    WebSocketIo();
    ~WebSocketIo();
    WebSocketIo(const WebSocketIo&) = delete;
    WebSocketIo& operator=(const WebSocketIo&) = delete;

    struct Impl;
    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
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

// One WebSocket client connection (ws or wss). The blocking calls run asynchronous operations on
// the I/O thread, all through one strand, and wait for them up to a deadline. Calls may come from
// any thread, with at most one send and one receive outstanding at a time; close may be called at
// any moment, also while another thread sends or receives. Failures throw TransportError.
class WebSocketConnection {
  public:
    WebSocketConnection(WebSocketIo& io, WebSocketOptions options);
    // Shuts the socket without a close handshake; never waits.
    ~WebSocketConnection();
    WebSocketConnection(const WebSocketConnection&) = delete;
    WebSocketConnection& operator=(const WebSocketConnection&) = delete;

    // Resolves, connects, runs TLS for wss (peer and host name verified) and the upgrade with the
    // headers. Past the deadline the attempt is abandoned with a time-out.
    void connect(const realtime::StreamEndpoint& endpoint, const HttpHeaders& headers, SteadyTime deadline);
    // Sends one message; past the deadline the connection is shut and the send fails with a time-out.
    void send(std::string_view data, bool text, SteadyTime deadline);
    // The next message, or nothing when the deadline passes first. The read is not abandoned then:
    // it stays outstanding and the next receive takes its result, so a message arriving part-way
    // through a wait is never lost or cut.
    std::optional<WebSocketMessage> receive(SteadyTime deadline);
    // Sends a close frame with the code and no reason and waits for the peer's, at most the close
    // timeout; then the socket is shut. After a failure, or when already closing, it only shuts the
    // socket. Outstanding sends and receives fail. Never throws.
    void close(std::uint16_t code) noexcept;

    // The peer's close code when it sent one, else the code this side closed with, else 0.
    int closeCode() const;
    // The peer's close reason when it gave one.
    std::optional<std::string> closeReason() const;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace parlendo
