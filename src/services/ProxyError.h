#pragma once

#include <exception>
#include <optional>
#include <string>

#include "services/HttpTransport.h"
#include "support/Error.h"

namespace parlendo {

// The failure of a dictation-server call, with the text the user is shown (what()).
class ProxyError : public Error {
  public:
    // In case order; the order gives the error code.
    enum class Kind { unauthorized, upstreamError, networkError, invalidResponse };

    // The server refused the request (401 or 403), with the message its reply gave, if any.
    static ProxyError unauthorized(std::optional<std::string> message);
    // Any other status outside 200-299, with the reply's body as text. A body that is a JSON
    // object with a "message" is described by that message alone.
    static ProxyError upstreamError(long status, std::string body);
    // No reply arrived.
    static ProxyError networkError(TransportError underlying);
    // The reply was not HTTP, or its body was not of the expected shape.
    static ProxyError invalidResponse();

    Kind kind() const noexcept { return kind_; }
    const std::optional<std::string>& message() const noexcept { return message_; }
    long status() const noexcept { return status_; }
    const std::string& body() const noexcept { return body_; }
    // The "error" (else "code") of an upstream error's JSON body, when it has one.
    const std::optional<std::string>& errorCode() const noexcept { return errorCode_; }
    const std::optional<TransportError>& underlying() const noexcept { return underlying_; }

  private:
    ProxyError(Kind kind, std::string description);

    Kind kind_;
    std::optional<std::string> message_;
    long status_ = 0;
    std::string body_;
    std::optional<std::string> errorCode_;
    std::optional<TransportError> underlying_;
};

// True for a cancellation however it arrives: bare, as a cancelled transfer, or as a network
// error wrapping one. Background work treats cancellations silently.
bool isCancellation(const std::exception& error) noexcept;

}  // namespace parlendo
