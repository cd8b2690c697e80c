#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/StandinServer.h"

namespace parlendo::standin {

// A connection whose request asked for a WebSocket, handed over by the HTTP server whole.
struct StreamUpgrade {
    boost::asio::ip::tcp::socket socket;
    boost::beast::http::request<boost::beast::http::string_body> request;
    boost::beast::flat_buffer buffer;  // bytes read past the request
    RecordedRequest recorded;          // the request as the server records every other one
};

}  // namespace parlendo::standin
