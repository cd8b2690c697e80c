/*
 * Turns a Boost error code and the stage of the connection into a TransportError. classify
 * compares the code with known errors and picks a number and a text; websocketError joins these to
 * the category name and value of the original error, so the precise cause is still there after the
 * grouping. No state is kept between calls.
 */
#include "services/websocket/WebSocketErrors.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace parlendo {
namespace {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;

struct Kind {
    long code;
    const char* description;
};

constexpr Kind kTimedOut{-1001, "The request timed out."};
constexpr Kind kHostNotFound{-1003, "A server with the specified hostname could not be found."};
constexpr Kind kCannotConnect{-1004, "Could not connect to the server."};
constexpr Kind kConnectionLost{-1005, "The network connection was lost."};
constexpr Kind kBadResponse{-1011, "There was a bad response from the server."};
constexpr Kind kTooLarge{-1103, "resource exceeds maximum size"};
constexpr Kind kSecureFailed{
    -1200, "An SSL error has occurred and a secure connection to the server cannot be made."};
constexpr Kind kCancelled{TransportError::kCancelledCode, "cancelled"};

// The first match wins. Cancellation, timeouts, name lookup and size limits give the same result
// in both stages, so they are tested before the stage is looked at.
Kind classify(const boost::system::error_code& ec, ConnectionStage stage) {
    if (ec == net::error::operation_aborted) return kCancelled;
    if (ec == net::error::timed_out || ec == boost::beast::error::timeout) return kTimedOut;
    if (ec == net::error::host_not_found || ec == net::error::host_not_found_try_again ||
        ec == net::error::no_data || ec == net::error::service_not_found)
        return kHostNotFound;
    if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow) return kTooLarge;
    // These causes count only while connecting: connection_refused gives -1004 here, but -1005
    // once the stage is open.
    if (stage == ConnectionStage::connecting) {
        // A truncated TLS stream has an error category of its own, so the SSL category test alone
        // would not catch it.
        if (ec.category() == net::error::get_ssl_category() || ec == net::ssl::error::stream_truncated)
            return kSecureFailed;
        if (ec == websocket::condition::handshake_failed) return kBadResponse;
        if (ec == net::error::connection_refused || ec == net::error::network_unreachable ||
            ec == net::error::host_unreachable)
            return kCannotConnect;
    }
    // Also the fallback while connecting, for an error that none of the tests above names.
    return kConnectionLost;
}

}  // namespace

TransportError websocketError(const boost::system::error_code& error, ConnectionStage stage) {
    const Kind kind = classify(error, stage);
    return TransportError(kind.code, kind.description,
                          TransportError::Underlying{error.category().name(), error.value()});
}

}  // namespace parlendo
