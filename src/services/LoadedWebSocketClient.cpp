/*
 * Opens the wrapped client at most once, with concurrent first callers waiting on the once_flag,
 * then passes each connection on to it.
 */
#include "services/LoadedWebSocketClient.h"

#include <exception>

namespace parlendo {

std::shared_ptr<WebSocketConnection> LoadedWebSocketClient::makeConnection(WebSocketOptions options) {
    std::call_once(opened_, [this] {
        try {
            client_ = open_();
        } catch (const std::exception& error) {
            // Caught inside the callable, because an exception leaving call_once keeps the flag
            // unset and the next call would open again.
            problem_ = error.what();
        }
    });
    if (!client_) throw TransportError(-1, "WebSockets cannot be used: " + problem_);
    return client_->makeConnection(std::move(options));
}

}  // namespace parlendo
