/*
 * Runs WebSocket connections, plain or TLS, over Boost.Beast and offers them as blocking calls
 * with deadlines. The client owns one I/O thread; a connection posts its work to a strand there,
 * and the calling thread waits on a Completion that the operation's handler fulfils. Connecting
 * goes through name lookup, TCP connect, a TLS handshake if the endpoint is secure, and the
 * WebSocket upgrade; sends and reads are refused until the upgrade has succeeded. Handlers hold
 * the connection's inner state by shared pointer, so it lasts until the last of them has run.
 * Connections must be gone before the client whose I/O context they use.
 */
#include "services/websocket/BeastWebSocket.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

#include <openssl/ssl.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "services/websocket/WebSocketErrors.h"

namespace parlendo {
namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using ErrorCode = beast::error_code;

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// The end of one asynchronous operation, waited for by the calling thread.
struct Completion {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    ErrorCode error;
    WebSocketMessage message;

    // The result is stored under the lock before the waiter is woken, so it can read error and
    // message afterwards without locking. Notifying after the lock is released is fine here: the
    // handler's shared pointer keeps the Completion alive even if the waiter returns first.
    void finish(ErrorCode ec, WebSocketMessage result = {}) {
        {
            std::lock_guard lock(mutex);
            done = true;
            error = ec;
            message = std::move(result);
        }
        changed.notify_all();
    }
    // False means the deadline passed with the operation still running; nothing is cancelled. An
    // operation that has already ended gives true even when the deadline is in the past.
    bool waitUntil(SteadyTime deadline) {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, deadline, [&] { return done; });
    }
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done; });
    }
};

// Parses the text only, with no name lookup: an IPv4 or IPv6 literal gives true, "example.com"
// gives false.
bool isIpAddress(const std::string& host) {
    ErrorCode ec;
    net::ip::make_address(host, ec);
    return !ec;
}

}  // namespace

// The member order matters: the thread starts running io as soon as it is initialised, so io and
// the work guard have to exist before it.
struct BeastWebSocketClient::Io {
    net::io_context io{1};
    // Keeps run() from returning while no operation is pending; without it the thread would end
    // before the first connection is made.
    net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
    std::thread thread{[this] { io.run(); }};
};

BeastWebSocketClient::BeastWebSocketClient() : io_(std::make_unique<Io>()) {}

// Dropping the guard lets run() return once no work is left, and join waits for that. A read still
// outstanding on an open connection counts as work, so connections have to be shut first.
BeastWebSocketClient::~BeastWebSocketClient() {
    io_->work.reset();
    io_->thread.join();
}

namespace {

// The callers' side of a connection: its operations are posted to the strand and only the close
// code, the reason and the pending read are touched directly, under their mutexes.
class BeastConnection final : public WebSocketConnection {
  public:
    BeastConnection(net::io_context& io, WebSocketOptions options);
    ~BeastConnection() override;
    BeastConnection(const BeastConnection&) = delete;
    BeastConnection& operator=(const BeastConnection&) = delete;

    void connect(const WebSocketEndpoint& endpoint, const HttpHeaders& headers, SteadyTime deadline) override;
    void send(std::string_view data, bool text, SteadyTime deadline) override;
    std::optional<WebSocketMessage> receive(SteadyTime deadline) override;
    void close(std::uint16_t code) noexcept override;
    int closeCode() const override;
    std::optional<std::string> closeReason() const override;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace

// Shared because handlers may still run after the BeastConnection is gone: each captures a shared
// pointer to it, which keeps the stream and the read buffer in place for as long as Asio uses
// them.
struct BeastConnection::Impl : std::enable_shared_from_this<BeastConnection::Impl> {
    Impl(net::io_context& io, WebSocketOptions o)
        : strand(net::make_strand(io)), options(std::move(o)), resolver(strand), closeTimer(strand) {}

    // Every function below runs on the strand.

    template <typename Fn>
    void withStream(Fn&& fn) {
        // Before startConnect has made a stream neither branch matches and fn is not called, so
        // callers need no check of their own.
        if (auto* plain = std::get_if<std::unique_ptr<PlainStream>>(&stream)) return fn(**plain);
        if (auto* tls = std::get_if<std::unique_ptr<TlsStream>>(&stream)) return fn(**tls);
    }

    // Closing the socket makes outstanding operations end with an error, and their handlers then
    // release whoever waits. It may run more than once, hence the ignored errors. It is final:
    // shut is never reset, and later connects, sends and reads are refused.
    void shutSocket() {
        resolver.cancel();
        closeTimer.cancel();
        withStream([](auto& ws) {
            ErrorCode ignored;
            beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(ws).socket().close(ignored);
        });
        shut = true;
    }

    void startConnect(WebSocketEndpoint endpoint, HttpHeaders headers, std::shared_ptr<Completion> done) {
        if (shut) return done->finish(net::error::operation_aborted);
        if (endpoint.secure) {
            tls.emplace(ssl::context::tls_client);
            ErrorCode ec;
            tls->set_default_verify_paths(ec);
            if (options.extraCaPem) tls->add_certificate_authority(net::buffer(*options.extraCaPem), ec);
            if (ec) return done->finish(ec);
            // The handshake fails unless the server's certificate chain leads to a known
            // authority. That the certificate belongs to this host is checked separately, by the
            // callback set in startTls.
            tls->set_verify_mode(ssl::verify_peer);
            stream = std::make_unique<TlsStream>(strand, *tls);
        } else {
            stream = std::make_unique<PlainStream>(strand);
        }
        // The port is named only when it is not the scheme's own: example.com on 443 with TLS
        // gives "example.com", on 8443 "example.com:8443". A host with a colon in it is an IPv6
        // literal and needs brackets, or its end could not be told from the port.
        const bool defaultPort = endpoint.port == (endpoint.secure ? 443 : 80);
        std::string hostHeader =
            endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host;
        if (!defaultPort) hostHeader += ":" + std::to_string(endpoint.port);
        withStream([&](auto& ws) {
            ws.read_message_max(options.readMessageMax);
            // The decorator runs later, when the upgrade request is built, so it holds its own
            // copy of the headers. A field set here replaces one of the same name instead of
            // adding a second.
            ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
                for (const auto& [name, value] : headers.fields()) request.set(name, value);
            }));
        });
        resolver.async_resolve(
            endpoint.host, std::to_string(endpoint.port),
            [self = shared_from_this(), endpoint, hostHeader, done](ErrorCode ec,
                                                                    tcp::resolver::results_type found) {
                // Cancelling cannot recall a lookup that has already succeeded and whose handler
                // is queued, so shut is checked again before a socket is opened.
                if (ec || self->shut) return done->finish(ec ? ec : net::error::operation_aborted);
                self->withStream([&](auto& ws) {
                    beast::get_lowest_layer(ws).async_connect(
                        found,
                        [self, endpoint, hostHeader, done](ErrorCode connectError, const tcp::endpoint&) {
                            if (connectError) return done->finish(connectError);
                            beast::error_code ignored;
                            // Small messages go out at once instead of being held back to be
                            // merged. A failure is ignored, since the connection works without the
                            // option.
                            self->withStream([&](auto& s) {
                                beast::get_lowest_layer(s).socket().set_option(tcp::no_delay(true), ignored);
                            });
                            self->startTls(endpoint, hostHeader, done);
                        });
                });
            });
    }

    void startTls(const WebSocketEndpoint& endpoint, const std::string& hostHeader,
                  std::shared_ptr<Completion> done) {
        auto* tlsStream = std::get_if<std::unique_ptr<TlsStream>>(&stream);
        // A plain connection has no TLS stream and goes straight on to the upgrade.
        if (!tlsStream) return startUpgrade(endpoint, hostHeader, done);
        auto& layer = (*tlsStream)->next_layer();
        // Server name indication is for names only, never for addresses.
        if (!isIpAddress(endpoint.host) &&
            !SSL_set_tlsext_host_name(layer.native_handle(), endpoint.host.c_str())) {
            return done->finish(
                ErrorCode(static_cast<int>(::ERR_get_error()), net::error::get_ssl_category()));
        }
        // Must be set before the handshake. Without it a valid certificate issued for some other
        // host would be accepted.
        layer.set_verify_callback(ssl::host_name_verification(endpoint.host));
        layer.async_handshake(ssl::stream_base::client,
                              [self = shared_from_this(), endpoint, hostHeader, done](ErrorCode ec) {
                                  if (ec) return done->finish(ec);
                                  self->startUpgrade(endpoint, hostHeader, done);
                              });
    }

    void startUpgrade(const WebSocketEndpoint& endpoint, const std::string& hostHeader,
                      std::shared_ptr<Completion> done) {
        withStream([&](auto& ws) {
            ws.async_handshake(hostHeader, endpoint.target, [self = shared_from_this(), done](ErrorCode ec) {
                // Set only here, at the last step, so a connection that got no further than TCP or
                // TLS still refuses sends and reads.
                if (!ec) self->connected = true;
                done->finish(ec);
            });
        });
    }

    // The write refers to the string without copying it; the handler's capture of data keeps it
    // alive until the write has ended.
    void startSend(std::shared_ptr<std::string> data, bool text, std::shared_ptr<Completion> done) {
        if (!connected || shut) return done->finish(net::error::not_connected);
        withStream([&](auto& ws) {
            // The message kind is sticky on the stream: set it for every write.
            ws.text(text);
            ws.async_write(net::buffer(*data), [self = shared_from_this(), data, done](
                                                   ErrorCode ec, std::size_t) { done->finish(ec); });
        });
    }

    // Reads one whole message. At most one read is outstanding, since receive starts another only
    // after taking the result of the last.
    void startRead(std::shared_ptr<Completion> done) {
        if (!connected || shut) return done->finish(net::error::not_connected);
        withStream([&](auto& ws) {
            ws.async_read(readBuffer, [self = shared_from_this(), done](ErrorCode ec, std::size_t) {
                WebSocketMessage message;
                self->withStream([&](auto& s) {
                    // The peer's code and reason are noted before the waiter is released, so
                    // closeCode() is already right when receive throws.
                    if (ec == websocket::error::closed) self->notePeerClose(s.reason());
                    message.text = s.got_text();
                });
                message.data = beast::buffers_to_string(self->readBuffer.data());
                // The buffer is emptied even after an error, or the next message would be appended
                // to what is left of this one.
                self->readBuffer.consume(self->readBuffer.size());
                done->finish(ec, std::move(message));
            });
        });
    }

    void notePeerClose(const websocket::close_reason& reason) {
        std::lock_guard lock(stateMutex);
        peerCloseCode = reason.code;
        peerCloseReason = std::string(reason.reason.data(), reason.reason.size());
    }

    // Only the first close counts: a later one ends at once and neither sends another frame nor
    // changes the recorded code.
    void startClose(std::uint16_t code, std::shared_ptr<Completion> done) {
        if (closing) return done->finish({});
        closing = true;
        {
            std::lock_guard lock(stateMutex);
            ownCloseCode = code;
        }
        bool open = false;
        // With no open WebSocket, because the upgrade never succeeded or the closing is already
        // over, there is no one to exchange close frames with and the socket is simply shut.
        withStream([&](auto& ws) { open = connected && !shut && ws.is_open(); });
        if (!open) {
            shutSocket();
            return done->finish({});
        }
        // Bounds the wait for a peer that never answers the close frame: when the timer fires,
        // shutting the socket makes async_close end with an error.
        closeTimer.expires_after(options.closeTimeout);
        closeTimer.async_wait([self = shared_from_this()](ErrorCode ec) {
            // An error here means that shutSocket cancelled the timer, so there is nothing left to
            // do.
            if (!ec) self->shutSocket();
        });
        withStream([&](auto& ws) {
            ws.async_close(websocket::close_reason(code), [self = shared_from_this(), done](ErrorCode ec) {
                self->withStream([&](auto& s) {
                    if (!ec) self->notePeerClose(s.reason());
                });
                self->shutSocket();
                done->finish(ec);
            });
        });
    }

    // Runs the handlers one at a time, so the flags need no lock. Declared first because resolver
    // and closeTimer are constructed from it.
    net::strand<net::io_context::executor_type> strand;
    WebSocketOptions options;
    tcp::resolver resolver;
    net::steady_timer closeTimer;
    std::optional<ssl::context> tls;
    std::variant<std::monostate, std::unique_ptr<PlainStream>, std::unique_ptr<TlsStream>> stream;
    beast::flat_buffer readBuffer;
    bool connected = false;  // strand only
    bool closing = false;    // strand only
    bool shut = false;       // strand only

    mutable std::mutex stateMutex;  // guards the three below, read from callers' threads
    // 0 as long as the peer has given no code; closeCode() then falls back to ownCloseCode.
    int peerCloseCode = 0;
    std::string peerCloseReason;
    int ownCloseCode = 0;

    std::mutex readMutex;  // guards pendingRead, which lives across receive calls
    // Null when no read is outstanding or waiting to be collected.
    std::shared_ptr<Completion> pendingRead;
};

BeastConnection::BeastConnection(net::io_context& io, WebSocketOptions options)
    : impl_(std::make_shared<Impl>(io, std::move(options))) {}

BeastConnection::~BeastConnection() {
    // The socket belongs to the strand, so it is shut there and not here. The destructor does not
    // wait; the captured pointer keeps the state alive until the task has run.
    net::post(impl_->strand, [impl = impl_] { impl->shutSocket(); });
}

namespace {

// Waits for the operation up to the deadline; past it the socket is shut, the operation's end
// awaited (it comes at once) and a time-out thrown.
void awaitOrAbandon(const std::shared_ptr<BeastConnection::Impl>& impl, Completion& done, SteadyTime deadline,
                    ConnectionStage stage) {
    // A connect or send that misses its deadline costs the whole connection, as shut is final. The
    // time-out is thrown even if the operation succeeds just before the socket is shut.
    if (!done.waitUntil(deadline)) {
        net::post(impl->strand, [impl] { impl->shutSocket(); });
        done.wait();
        throw websocketTimeout();
    }
    if (done.error) throw websocketError(done.error, stage);
}

}  // namespace

void BeastConnection::connect(const WebSocketEndpoint& endpoint, const HttpHeaders& headers,
                              SteadyTime deadline) {
    auto done = std::make_shared<Completion>();
    net::post(impl_->strand,
              [impl = impl_, endpoint, headers, done] { impl->startConnect(endpoint, headers, done); });
    awaitOrAbandon(impl_, *done, deadline, ConnectionStage::connecting);
}

void BeastConnection::send(std::string_view data, bool text, SteadyTime deadline) {
    auto done = std::make_shared<Completion>();
    auto copy = std::make_shared<std::string>(data);
    net::post(impl_->strand, [impl = impl_, copy, text, done] { impl->startSend(copy, text, done); });
    awaitOrAbandon(impl_, *done, deadline, ConnectionStage::open);
}

// A deadline that passes leaves the read running, and the next call waits for the same one, so no
// message is lost. If a call gives up after 100 ms and a message comes at 150 ms, it is kept in
// the Completion and the next call returns it at once.
std::optional<WebSocketMessage> BeastConnection::receive(SteadyTime deadline) {
    std::lock_guard lock(impl_->readMutex);
    if (!impl_->pendingRead) {
        impl_->pendingRead = std::make_shared<Completion>();
        net::post(impl_->strand, [impl = impl_, done = impl_->pendingRead] { impl->startRead(done); });
    }
    if (!impl_->pendingRead->waitUntil(deadline)) return std::nullopt;
    // Taken out before the error is looked at, so that the next call starts a new read instead of
    // reporting this result again.
    const std::shared_ptr<Completion> done = std::exchange(impl_->pendingRead, nullptr);
    if (done->error) throw websocketError(done->error, ConnectionStage::open);
    return std::move(done->message);
}

// Blocks until the closing handshake ends or is cut off: a closeTimeout of 5 s means a wait of 6 s
// at most. After that the socket's shutting is posted but not awaited.
void BeastConnection::close(std::uint16_t code) noexcept {
    try {
        auto done = std::make_shared<Completion>();
        net::post(impl_->strand, [impl = impl_, code, done] { impl->startClose(code, done); });
        // The close timer shuts the socket in time; the margin only covers a busy I/O thread.
        if (!done->waitUntil(std::chrono::steady_clock::now() + impl_->options.closeTimeout +
                             std::chrono::seconds(1))) {
            net::post(impl_->strand, [impl = impl_] { impl->shutSocket(); });
        }
    } catch (...) {
        // Out of memory while closing: the destructor still shuts the socket.
    }
}

// The peer's code wins over our own: after closing with 1000 and getting 1001 back, this gives
// 1001. It is 0 when neither side has closed.
int BeastConnection::closeCode() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->peerCloseCode != 0 ? impl_->peerCloseCode : impl_->ownCloseCode;
}

std::optional<std::string> BeastConnection::closeReason() const {
    std::lock_guard lock(impl_->stateMutex);
    if (impl_->peerCloseReason.empty()) return std::nullopt;
    return impl_->peerCloseReason;
}

// The connection is not yet open; connect() does that. It refers to this client's I/O context, so
// it must be destroyed before the client.
std::shared_ptr<WebSocketConnection> BeastWebSocketClient::makeConnection(WebSocketOptions options) {
    return std::make_shared<BeastConnection>(io_->io, std::move(options));
}

}  // namespace parlendo
