#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/TaskMetrics.h"
#include "support/Error.h"

namespace parlendo {

// Request header fields in the order they were first set. Names compare without regard to ASCII
// case; setting a name again replaces its value in place.
class HttpHeaders {
  public:
    using Field = std::pair<std::string, std::string>;

    void set(std::string_view name, std::string_view value);
    std::optional<std::string_view> value(std::string_view name) const;
    const std::vector<Field>& fields() const { return fields_; }

  private:
    std::vector<Field> fields_;
};

// A request body produced while it is sent, so that a large upload is never held whole: its exact
// size is known before the first byte goes out, and its bytes are written on demand.
class HttpBodySource {
  public:
    virtual ~HttpBodySource() = default;
    virtual std::size_t size() const = 0;
    // Writes bytes [offset, offset + out.size()) of the body; the range lies within size().
    virtual void read(std::size_t offset, std::span<char> out) const = 0;
};

struct HttpRequest {
    std::string url;
    std::string method = "GET";
    HttpHeaders headers;
    std::string body;  // sent when there is no bodySource
    std::shared_ptr<const HttpBodySource> bodySource;
};

struct HttpResponse {
    // The HTTP status code; 0 when the reply was not an HTTP response, or its header or body was
    // larger than any honest reply (the body is then empty).
    long status = 0;
    std::string body;
    std::optional<TaskMetrics> metrics;
    HttpHeaders headers;  // the reply's header fields; a repeated name keeps its last value
};

// A request that got no response: a connection failure, a time-out, a cancellation. Its domain,
// code and description follow the platform's URL-loading errors ("NSURLErrorDomain", -1001 "The
// request timed out." and so on); the transport's own error code is kept as the underlying error.
class TransportError : public Error {
  public:
    static constexpr std::string_view kDomain = "NSURLErrorDomain";
    static constexpr long kCancelledCode = -999;

    struct Underlying {
        std::string domain;
        long code = 0;
    };

    TransportError(long code, std::string description, std::optional<Underlying> underlying = std::nullopt,
                   std::optional<TaskMetrics> metrics = std::nullopt)
        : Error(std::string(kDomain), code, std::move(description)),
          underlying_(std::move(underlying)),
          metrics_(std::move(metrics)) {}

    const std::optional<Underlying>& underlying() const noexcept { return underlying_; }
    // What was measured before the failure, when the transfer started at all.
    const std::optional<TaskMetrics>& metrics() const noexcept { return metrics_; }
    bool isCancellation() const noexcept { return code() == kCancelledCode; }

  private:
    std::optional<Underlying> underlying_;
    std::optional<TaskMetrics> metrics_;
};

// Sends HTTP requests, each exactly once. Implementations are safe to call from several threads
// at once; a call blocks until the reply has arrived in full or the request has failed.
class HttpTransport {
  public:
    virtual ~HttpTransport() = default;

    // The reply, whatever its status. Throws TransportError when no reply arrives; a stop
    // requested on the token, before or during the transfer, fails it as a cancellation.
    virtual HttpResponse send(const HttpRequest& request, std::stop_token stop) = 0;
};

}  // namespace parlendo
