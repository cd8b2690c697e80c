#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "server/StandinServer.h"

namespace parlendo::standin {

struct StreamUpgrade;

// A small HTTP/1.1 server on 127.0.0.1 with keep-alive, run by one thread of its own. Each
// request goes to the handler on that thread; the handler answers through the responder, at once
// or later from any thread. The reply's delay, stall and drop are carried out here, without
// holding up other connections.
class HttpServer {
  public:
    using Responder = std::function<void(ScriptedReply)>;
    using Handler = std::function<void(RecordedRequest, Responder)>;
    using Log = std::function<void(LogLevel, std::string_view)>;
    // Takes over a connection whose request asks for a WebSocket, on the server's thread.
    using UpgradeHandler = std::function<void(std::shared_ptr<StreamUpgrade>)>;

    // Binds and listens; throws StandinError when the port cannot be bound. Connections wait in
    // the backlog until start().
    HttpServer(std::uint16_t port, Handler handler, Log log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;
    // Before start(): WebSocket requests go to the handler instead of the request handler.
    void setUpgradeHandler(UpgradeHandler handler);
    void start();
    // Closes the listener and every connection and joins the thread. Idempotent.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace parlendo::standin
