/*
 * Runs a loopback HTTP server on one io_context thread. Impl accepts sockets and gives each one to
 * a Connection, which reads a header, then a body, passes the request to the handler and writes
 * the scripted reply, then starts over if the connection is kept alive. Replies may come from any
 * thread but are posted back to the server thread, so connection state needs no lock. A WebSocket
 * request leaves this cycle, with its socket handed to the upgrade handler. On shutdown, closing
 * is likewise posted to that thread before it is joined.
 */
#include "server/HttpServer.h"

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "server/JsonReply.h"
#include "server/realtime/StreamUpgrade.h"

namespace parlendo::standin {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Room for the longest dictation: 1800 s of 16 kHz audio is 76.8 MB of base64.
constexpr std::uint64_t kBodyLimit = 160ull * 1024 * 1024;
// Crossing this limit or the body limit is answered with 413 in onReadError.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// A read takes in at most what the buffer has room for, and an empty buffer asks for 512 bytes: a
// minute's dictation would come in five thousand reads.
constexpr std::size_t kReadRoom = 64 * 1024;

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The method, target and headers (names in lower case, repeated ones joined); no body.
RecordedRequest recordedHead(const http::request<http::string_body>& request) {
    RecordedRequest recorded;
    recorded.method = std::string(request.method_string());
    recorded.target = std::string(request.target());
    for (const auto& field : request) {
        // emplace leaves an existing entry alone, so a second "Accept: b" after "Accept: a" is
        // appended to give "a, b".
        auto [it, inserted] =
            recorded.headers.emplace(lowerAscii(field.name_string()), std::string(field.value()));
        if (!inserted) it->second += ", " + std::string(field.value());
    }
    return recorded;
}

RecordedRequest toRecorded(http::request<http::string_body>&& request) {
    RecordedRequest recorded = recordedHead(request);
    // Moved rather than copied, since a recording can take many megabytes.
    recorded.body = std::move(request.body());
    return recorded;
}

// One client connection. Each pending operation captures a shared pointer to it, while Impl keeps
// only a weak one, so the connection is destroyed once nothing is pending and no responder holds
// it. It must therefore be created through make_shared. The handler, upgrade and log references
// point into Impl, which has to outlive it.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket socket, const HttpServer::Handler& handler,
               const HttpServer::UpgradeHandler& upgrade, const HttpServer::Log& log)
        : socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          handler_(handler),
          upgrade_(upgrade),
          log_(log) {
        buffer_.reserve(kReadRoom);
    }

    void start() { readHeader(); }

    // Closing the socket makes pending reads and writes complete with an error, and their
    // callbacks come back here; closed_ turns those later calls into no-ops. Errors are ignored
    // because the peer may already be gone.
    void close() {
        if (closed_) return;
        closed_ = true;
        timer_.cancel();
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

  private:
    void readHeader() {
        // A Beast parser serves a single message, so each request gets a new one. buffer_ is kept,
        // as it may already hold the first bytes of the next request.
        parser_.emplace();
        parser_->body_limit(kBodyLimit);
        parser_->header_limit(kHeaderLimit);
        http::async_read_header(
            socket_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (ec) return onReadError(ec);
        // Clients wait for the interim reply before sending a large body.
        if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
            // The write is asynchronous and only refers to the response, so the callback's copy of
            // the pointer keeps it alive until the write ends.
            auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                              parser_->get().version());
            http::async_write(
                socket_, *interim,
                [self = shared_from_this(), interim](beast::error_code writeError, std::size_t) {
                    if (writeError) return self->close();
                    self->readBody();
                });
            return;
        }
        readBody();
    }

    void readBody() {
        // Goes on with the same parser and buffer; part of the body may have arrived along with
        // the header.
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->onReadError(ec);
                             self->onRequest();
                         });
    }

    void onRequest() {
        const auto received = std::chrono::steady_clock::now();
        auto request = parser_->release();
        // Without an upgrade handler a WebSocket request is treated like any other and goes to the
        // request handler.
        if (upgrade_ && beast::websocket::is_upgrade(request)) {
            // The connection leaves this server's care: the socket goes with the request.
            closed_ = true;
            timer_.cancel();
            // Has to be copied out before the request is moved into the StreamUpgrade. The buffer
            // goes along too, since it may hold bytes the client sent after its request.
            RecordedRequest head = recordedHead(request);
            upgrade_(std::make_shared<StreamUpgrade>(
                StreamUpgrade{std::move(socket_), std::move(request), std::move(buffer_), std::move(head)}));
            return;
        }
        // Saved now because the request is moved away below, while the reply that needs both
        // values is built later.
        keepAlive_ = request.keep_alive();
        version_ = request.version();
        auto self = shared_from_this();
        RecordedRequest recorded = toRecorded(std::move(request));
        recorded.received = received;
        // The responder may be called on another thread, so the answer is posted to the socket's
        // executor. Holding self keeps the connection alive however long the handler takes.
        handler_(std::move(recorded), [self](ScriptedReply reply) {
            net::post(self->socket_.get_executor(),
                      [self, reply = std::move(reply)]() mutable { self->answer(std::move(reply)); });
        });
    }

    // Separates a connection that has ended from a request that can't be parsed. A client that
    // left, or our own close, ends quietly; anything else gets an error reply.
    void onReadError(beast::error_code ec) {
        if (closed_ || ec == http::error::end_of_stream || ec == net::error::eof ||
            ec == net::error::operation_aborted || ec == net::error::connection_reset) {
            return close();
        }
        const int status = ec == http::error::body_limit || ec == http::error::header_limit ? 413 : 400;
        log_(LogLevel::info, fmt::format("malformed HTTP request: {}", ec.message()));
        // After a parse error the start of the next request is unknown, so the connection closes
        // once the reply is written. The version is set to 1.1 because the failed request may not
        // have supplied one.
        keepAlive_ = false;
        version_ = 11;
        send(errorReply(status, "malformed HTTP request: " + ec.message()));
    }

    // Carries out the scripted behaviour in a fixed order: delay, drop, stall, raw bytes, endless
    // body, and last an ordinary response. If several are set, the first in that order after the
    // delay wins.
    void answer(ScriptedReply reply) {
        if (closed_) return;
        // The delay comes first whatever follows, so that a server dying or hanging part-way
        // through a request can be played too.
        if (reply.delay.count() > 0) {
            // The exchange clears the delay, so the second call to answer gets past this branch. A
            // delay of 200 ms with dropConnection set waits once for 200 ms and then closes.
            timer_.expires_after(std::exchange(reply.delay, {}));
            timer_.async_wait(
                [self = shared_from_this(), reply = std::move(reply)](beast::error_code ec) mutable {
                    // close() cancels the timer, but a callback that was already queued arrives
                    // without an error; closed_ catches that one.
                    if (ec || self->closed_) return;
                    self->answer(std::move(reply));
                });
            return;
        }
        if (reply.dropConnection) return close();
        if (reply.stall) return waitForClose();
        if (reply.raw) return sendRaw(std::move(*reply.raw));
        if (reply.endless) return sendEndless(std::move(reply));
        send(std::move(reply));
    }

    // A stalled reply: keep reading (and discarding) until the client gives up or the server stops.
    void waitForClose() {
        // Each read overwrites the same small array and nothing is parsed, so further requests on
        // this connection get no answer. The pending read is what notices the client leaving.
        socket_.async_read_some(net::buffer(discard_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec) return self->close();
                                    self->waitForClose();
                                });
    }

    // The bytes go out exactly as given, with no status line or length added. The connection
    // closes afterwards whether or not the write succeeded, since the bytes need not form a
    // complete HTTP message.
    void sendRaw(std::string bytes) {
        auto data = std::make_shared<std::string>(std::move(bytes));
        net::async_write(
            socket_, net::buffer(*data),
            [self = shared_from_this(), data](beast::error_code, std::size_t) { self->close(); });
    }

    void sendEndless(ScriptedReply reply) {
        auto response = std::make_shared<http::response<http::empty_body>>();
        response->version(version_);
        response->result(static_cast<unsigned>(reply.status));
        for (const auto& [name, value] : reply.headers) response->insert(name, value);
        response->chunked(true);
        // The serializer refers to the response, so both must survive until the header is written;
        // the callback holds them.
        auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*response);
        // Framed by hand as an HTTP chunk, with the size in hex: a body of 26 bytes gives "1a", a
        // line break, the body and another line break.
        auto chunk =
            std::make_shared<std::string>(fmt::format("{:x}\r\n{}\r\n", reply.body.size(), reply.body));
        http::async_write_header(
            socket_, *serializer,
            [self = shared_from_this(), response, serializer, chunk](beast::error_code ec, std::size_t) {
                if (ec) return self->close();
                self->writeChunkForever(chunk);
            });
    }

    // Starts the next write only after the last has completed, so a client that reads slowly holds
    // the loop back and no data piles up here. The single chunk is shared by all the writes.
    void writeChunkForever(std::shared_ptr<std::string> chunk) {
        net::async_write(socket_, net::buffer(*chunk),
                         [self = shared_from_this(), chunk](beast::error_code ec, std::size_t) {
                             if (ec || self->closed_) return self->close();
                             self->writeChunkForever(chunk);
                         });
    }

    // Writes an ordinary reply and decides what becomes of the connection. A script that can't be
    // turned into a response, for instance through an impossible status, is logged and answered
    // with 500 instead.
    void send(ScriptedReply reply) {
        auto response = std::make_shared<http::response<http::string_body>>();
        try {
            buildResponse(*response, std::move(reply));
        } catch (const std::exception& e) {
            log_(LogLevel::error, fmt::format("cannot send the scripted reply: {}", e.what()));
            *response = {};
            // The response was emptied first, so headers set before the exception don't leak into
            // the error reply.
            buildResponse(*response, errorReply(500, e.what()));
        }
        http::async_write(socket_, *response,
                          [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                              // need_eof() is true when the response isn't keep-alive; the client
                              // then sees the end by the close. Otherwise the next request is read
                              // on the same socket.
                              if (ec || self->closed_ || response->need_eof()) return self->close();
                              self->readHeader();
                          });
    }

    void buildResponse(http::response<http::string_body>& response, ScriptedReply reply) const {
        if (reply.status < 100 || reply.status > 999) {
            throw std::invalid_argument(fmt::format("status {} is out of range", reply.status));
        }
        response.version(version_);
        response.result(static_cast<unsigned>(reply.status));
        response.keep_alive(keepAlive_);
        bool hasContentType = false;
        for (const auto& [name, value] : reply.headers) {
            hasContentType = hasContentType || beast::iequals(name, "content-type");
            // insert adds a field even if the name is already there, so a script can send the same
            // header twice.
            response.insert(name, value);
        }
        if (!hasContentType) response.set(http::field::content_type, "application/json");
        response.body() = std::move(reply.body);
        // Sets Content-Length from the body, so it must come after the body is in place.
        response.prepare_payload();
    }

    tcp::socket socket_;
    net::steady_timer timer_;
    const HttpServer::Handler& handler_;
    const HttpServer::UpgradeHandler& upgrade_;
    const HttpServer::Log& log_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::array<char, 512> discard_{};
    bool keepAlive_ = true;
    unsigned version_ = 11;
    bool closed_ = false;
};

}  // namespace

// State shared by the server's owner and its thread. The handlers and log are declared before io
// and so are destroyed after it; connections still held by pending operations go with io while
// their references are valid.
struct HttpServer::Impl {
    Impl(Handler h, Log l) : handler(std::move(h)), log(std::move(l)) {}

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            // Closing the acceptor ends the loop here. Other errors are logged and accepting
            // continues.
            if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
            if (!ec) {
                beast::error_code ignored;
                // Sends small writes at once instead of holding them back to be merged.
                socket.set_option(tcp::no_delay(true), ignored);
                auto connection = std::make_shared<Connection>(std::move(socket), handler, upgrade, log);
                // Drops the entries of finished connections on each accept, so the list doesn't
                // grow with every client ever served.
                std::erase_if(connections, [](const auto& weak) { return weak.expired(); });
                connections.push_back(connection);
                connection->start();
            } else {
                log(LogLevel::error, fmt::format("accept failed: {}", ec.message()));
            }
            accept();
        });
    }

    // Must run on the server thread, as it touches the connections. An upgraded connection is
    // already marked closed, so its stream is left alone.
    void closeAll() {
        beast::error_code ignored;
        acceptor.close(ignored);
        for (const auto& weak : connections) {
            if (auto connection = weak.lock()) connection->close();
        }
        connections.clear();
    }

    Handler handler;
    UpgradeHandler upgrade;
    Log log;
    net::io_context io{1};
    // Keeps io.run() from returning when no operation is pending.
    net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
    tcp::acceptor acceptor{io};
    std::vector<std::weak_ptr<Connection>> connections;  // touched on the server thread only
    std::uint16_t port = 0;
    std::thread thread;
    std::atomic<bool> stopped{false};
};

HttpServer::HttpServer(std::uint16_t port, Handler handler, Log log)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(log))) {
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    beast::error_code ec;
    impl_->acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if those before it succeeded, so ec holds the first failure.
    if (!ec) impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) throw StandinError(fmt::format("cannot listen on 127.0.0.1:{}: {}", port, ec.message()));
    // With port 0 the system picks a free port, so the real number is read back from the socket.
    impl_->port = impl_->acceptor.local_endpoint().port();
}

void HttpServer::setUpgradeHandler(UpgradeHandler handler) {
    // Connections refer to this member and read it without a lock, which is why it has to be set
    // before the thread starts.
    impl_->upgrade = std::move(handler);
}

void HttpServer::start() {
    // Queued before the thread exists, so the acceptor isn't touched from two threads. The thread
    // uses a plain pointer to Impl, which stays valid because the destructor joins first.
    impl_->accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

HttpServer::~HttpServer() {
    stop();
}

std::uint16_t HttpServer::port() const {
    return impl_->port;
}

void HttpServer::stop() {
    // Only the first call goes on. A server that was never started has no thread to join. A
    // handler must not call this, because it runs on the server thread, which can't join itself.
    if (impl_->stopped.exchange(true) || !impl_->thread.joinable()) return;
    net::post(impl_->io, [impl = impl_.get()] {
        impl->closeAll();
        // Comes after closeAll, since run() handles no further work once the context is stopped.
        impl->io.stop();
    });
    impl_->thread.join();
}

}  // namespace parlendo::standin
