#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include "RealtimeFixture.h"
#include "support/TemporaryDirectory.h"

// wss: the stand-in behind a TLS relay whose certificate a test authority made, trusted only when
// the client is given that authority.
namespace parlendo {
namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// ASSERT_EQ leaves only this function: the test is marked as failed, but the caller carries on.
void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One relayed connection: TLS on the outside, plain TCP to the stand-in.
class RelayedConnection : public std::enable_shared_from_this<RelayedConnection> {
  public:
    RelayedConnection(tcp::socket socket, ssl::context& context)
        : tls_(std::move(socket), context), plain_(tls_.get_executor()) {}

    // The object must already be owned by a shared_ptr, or shared_from_this throws. From here on
    // the pending handlers keep it alive; when a handler returns without starting another
    // operation, its hold is gone, and the last one to go destroys the connection.
    void start(tcp::endpoint target) {
        tls_.async_handshake(
            ssl::stream_base::server, [self = shared_from_this(), target](boost::system::error_code ec) {
                if (ec) return;
                self->plain_.async_connect(target, [self](boost::system::error_code connectError) {
                    if (connectError) return;
                    // Both directions run side by side, each with its own buffer and one operation
                    // at a time. The handlers all run on the relay's one thread, so they need no
                    // lock.
                    self->pumpOut();
                    self->pumpIn();
                });
            });
    }

  private:
    void pumpOut() {
        tls_.async_read_some(net::buffer(out_),
                             [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                                 if (ec) return self->shut();
                                 net::async_write(self->plain_, net::buffer(self->out_, n),
                                                  [self](boost::system::error_code writeError, std::size_t) {
                                                      if (!writeError) self->pumpOut();
                                                  });
                             });
    }
    void pumpIn() {
        plain_.async_read_some(
            net::buffer(in_), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                if (ec) return self->shut();
                net::async_write(self->tls_, net::buffer(self->in_, n),
                                 [self](boost::system::error_code writeError, std::size_t) {
                                     if (!writeError) self->pumpIn();
                                 });
            });
    }
    // Closing both sockets makes the other direction's pending read fail as well, so that pump
    // ends and may call this a second time. The error codes are ignored for that reason.
    void shut() {
        boost::system::error_code ignored;
        plain_.close(ignored);
        tls_.lowest_layer().close(ignored);
    }

    // Must be declared before plain_, which takes its executor from this stream while being
    // constructed.
    ssl::stream<tcp::socket> tls_;
    tcp::socket plain_;
    std::array<char, 16384> out_{};
    std::array<char, 16384> in_{};
};

class TlsRelay {
  public:
    TlsRelay(std::uint16_t targetPort, const std::filesystem::path& certificate,
             const std::filesystem::path& key)
        : target_(net::ip::make_address_v4("127.0.0.1"), targetPort) {
        context_.use_certificate_chain_file(certificate.string());
        context_.use_private_key_file(key.string(), ssl::context::pem);
        acceptor_.open(tcp::v4());
        // Port 0 lets the system pick a free port, which port() then reports.
        acceptor_.bind(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0));
        acceptor_.listen();
        // The first accept has to be queued before the thread starts, since run() returns at once
        // when there is no work.
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~TlsRelay() {
        // Stopping makes run() return even with connections still open; without it the join would
        // wait on the pending accept.
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  private:
    void accept() {
        acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec) return;
            // The temporary pointer is gone after this statement; the handshake handler holds the
            // connection from then on.
            std::make_shared<RelayedConnection>(std::move(socket), context_)->start(target_);
            accept();
        });
    }

    tcp::endpoint target_;
    net::io_context io_;
    ssl::context context_{ssl::context::tls_server};
    tcp::acceptor acceptor_{io_};
    std::thread thread_;
};

class RealtimeTlsTest : public RealtimeFixture {
  protected:
    RealtimeTlsTest() {
        const std::string dir = certificates.path().string();
        // -nodes leaves the keys without a passphrase, so the relay can load them unattended.
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        run("cd '" + dir + "' && openssl req -x509 " + ec +
            " -keyout ca.key -out ca.pem -days 1 -subj '/CN=Parlendo Test CA' 2>/dev/null && openssl req " +
            ec +
            " -keyout server.key -out server.csr -subj '/CN=127.0.0.1' 2>/dev/null && "
            "printf 'subjectAltName=IP:127.0.0.1\\n' > san.cnf && openssl x509 -req -in server.csr -CA "
            "ca.pem "
            "-CAkey ca.key -CAcreateserial -out server.pem -days 1 -extfile san.cnf 2>/dev/null");
        // Comes after the openssl run because the relay loads both files in its constructor.
        relay = std::make_unique<TlsRelay>(server.port(), certificates / "server.pem",
                                           certificates / "server.key");
    }

    // A session whose stream URL is the relay's.
    RealtimeDictationV2Session startTlsSession(RealtimeDictationV2Client& tlsClient) {
        // Queues one reply for the start request that follows, so each session needs its own call.
        // The port is known only once the relay is listening.
        server.enqueue(
            "POST /v2/dictation/start",
            {.body = R"({"sessionId":"tls-1","streamUrl":"wss://127.0.0.1:)" + std::to_string(relay->port()) +
                     R"(/v2/dictation/stream/tls-1","resumeToken":"r","transport":{"frameMs":100}})"});
        return tlsClient.startSession(Structure::text, std::nullopt, std::nullopt, "app");
    }

    TemporaryDirectory certificates;
    // Declared in the derived class, so the relay is stopped before the base fixture's server goes
    // away.
    std::unique_ptr<TlsRelay> relay;
};

TEST_F(RealtimeTlsTest, StreamsOverTlsWhenTheAuthorityIsTrustedAndRefusesOtherwise) {
    RealtimeClientOptions trusting = patientLimits();
    trusting.extraCaPem = readFile(certificates / "ca.pem");
    RealtimeDictationV2Client tlsClient(proxy, config, log, webSockets, trusting);
    const RealtimeDictationV2Result result =
        tlsClient.uploadAndFinalize(startTlsSession(tlsClient), samples(5000), onEvent);
    EXPECT_EQ(result.polishedText, "Stand-in realtime transcript.");
    // 5000 samples are 10,000 bytes: three full frames of 3200 and a tail of 400.
    EXPECT_EQ(streams().at(0).frames.size(), 4u);

    // The system's store alone does not know the test authority.
    EXPECT_EQ(failureOf([&] { client.uploadAndFinalize(startTlsSession(client), samples(10), onEvent); }),
              "An SSL error has occurred and a secure connection to the server cannot be made.");
    EXPECT_EQ(server.realtimeStreams().size(), 1u);
}

}  // namespace
}  // namespace parlendo
