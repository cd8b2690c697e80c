#pragma once

#include <boost/system/error_code.hpp>

#include "services/HttpTransport.h"

namespace parlendo {

enum class ConnectionStage { connecting, open };

// A WebSocket failure as the platform's URL-loading error of the same kind, the socket library's
// own error kept as the underlying one.
TransportError websocketError(const boost::system::error_code& error, ConnectionStage stage);

}  // namespace parlendo
