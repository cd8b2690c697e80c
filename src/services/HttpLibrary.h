#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "services/HttpTransport.h"

namespace parlendo {

struct TransportLimits {
    // A transfer fails when no byte moves either way for this long; also the connect limit.
    std::chrono::milliseconds idleTimeout{60'000};
    // A transfer fails when it has not finished after this long, however busy.
    std::chrono::milliseconds requestTimeout{300'000};
    // The most a reply body may hold once decoded: far above any honest reply, and a bound on what
    // an endless or decompressing reply can take.
    std::size_t maxReplyBytes = 16 * 1024 * 1024;
};

// A transport that can be shut down, for quitting, when a worker may be waiting on a request that
// nobody can stop otherwise.
class ClosableHttpTransport : public HttpTransport {
  public:
    // Cancels what is still in flight and returns once every caller has left send(); every later
    // call fails at once as a cancellation. Safe to call again.
    virtual void shutDown() = 0;
};

// The HTTP library of the process, set up once: it makes the transports, each with limits and
// connections of its own. It outlives every transport it made.
class HttpLibrary {
  public:
    virtual ~HttpLibrary() = default;

    // Throws std::runtime_error when the library cannot make one.
    virtual std::unique_ptr<ClosableHttpTransport> makeTransport(TransportLimits limits) = 0;
};

}  // namespace parlendo
