#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "services/HttpLibrary.h"

namespace parlendo {

// libcurl's process-wide set-up, and the transports over it. Made once, before any transport; it
// outlives every transport made over it.
class CurlLibrary final : public HttpLibrary {
  public:
    CurlLibrary();  // throws std::runtime_error when libcurl cannot be initialised
    ~CurlLibrary() override;
    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;

    std::unique_ptr<ClosableHttpTransport> makeTransport(TransportLimits limits) override;
};

// HTTP over libcurl. Every request gets its own easy handle; all of them run on one transfer
// thread through one multi handle, so they share its connection and DNS caches (a later request
// to the same server reuses the connection), and through a share handle the cookies and TLS
// sessions. libcurl does not support a connection cache shared between threads, hence the one
// thread; callers block in send() until their transfer ends, several at a time.
//
// Only http and https are spoken; redirects are not followed (a 3xx is returned as it is), so
// headers never travel to another host or protocol. A request body is sent at most once: a
// reused connection that dies after taking it fails the transfer rather than having curl send it
// again. Compressed replies are decoded; a reply that is not HTTP, whose header lines pass 100 KiB
// or whose decoded body passes the limit, is returned with status 0 and no body. A stop requested on a call's token ends its transfer at
// once as a cancellation.
class CurlTransport final : public ClosableHttpTransport {
  public:
    explicit CurlTransport(const CurlLibrary& curl, TransportLimits limits = {});
    // Also stops the transfer thread.
    void shutDown() override;
    // Shuts down. A call made after that is the caller's fault.
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    HttpResponse send(const HttpRequest& request, std::stop_token stop) override;

  private:
    struct Handles;
    struct Transfer;
    class CallerScope;

    void configure(Transfer& transfer, const HttpRequest& request) const;
    void run() noexcept;
    void startQueued(std::vector<Transfer*>& active);
    int pollMilliseconds(const std::vector<Transfer*>& active) const;
    void finish(Transfer& transfer, int curlCode) noexcept;

    const TransportLimits limits_;
    std::unique_ptr<Handles> handles_;

    std::mutex mutex_;  // guards queued_, shuttingDown_ and callers_
    std::vector<Transfer*> queued_;
    bool shuttingDown_ = false;
    int callers_ = 0;  // threads inside send()
    std::condition_variable callersLeft_;
    std::thread thread_;
};

}  // namespace parlendo
