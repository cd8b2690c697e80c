/*
 * Hands out transports before the HTTP library has finished opening. The opener is given to
 * library_, and a request waits in opened() for its result, up to the bound. The first request to
 * get through makes the real transport, which the later ones share. One mutex guards that
 * transport, the shutdown flag and the count of callers, so that shutDown() can refuse new
 * requests and wait for the running ones.
 */
#include "services/LoadedHttpLibrary.h"

#include <fmt/format.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <ostream>

namespace parlendo {
namespace {

TransportError cancelled() {
    return TransportError(TransportError::kCancelledCode, "cancelled");
}

}  // namespace

// Makes the library's own transport at the first request that finds the library open.
class LoadedHttpLibrary::Transport final : public ClosableHttpTransport {
  public:
    Transport(LoadedHttpLibrary& library, TransportLimits limits) : library_(library), limits_(limits) {}
    // Waits for the callers while the mutex and the real transport still exist.
    ~Transport() override { shutDown(); }
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    void shutDown() override {
        ClosableHttpTransport* made = nullptr;
        {
            std::lock_guard lock(mutex_);
            shutDown_ = true;
            made = made_.get();
        }
        // Called without the lock because it blocks, and threads in send() need the mutex to see
        // the flag or to leave.
        if (made != nullptr) made->shutDown();
        // Callers still waiting for the library leave as soon as it is open.
        std::unique_lock lock(mutex_);
        callersLeft_.wait(lock, [this] { return callers_ == 0; });
    }

    HttpResponse send(const HttpRequest& request, std::stop_token stop) override {
        if (stop.stop_requested()) throw cancelled();
        // Counted before the wait for the library, so that shutDown() also waits for a thread held
        // up there.
        const Caller caller(*this);
        HttpLibrary& library = library_.opened();
        ClosableHttpTransport* made = nullptr;
        {
            std::lock_guard lock(mutex_);
            // Checked again because shutDown() may have run during that wait. It would have found
            // no transport to close, and one made now would stay open.
            if (shutDown_) throw cancelled();
            if (!made_) {
                try {
                    // Made under the lock, so two first requests cannot each make one. When this
                    // throws, made_ stays empty and the next request tries again.
                    made_ = library.makeTransport(limits_);
                } catch (const std::exception& error) {
                    throw TransportError(-1, error.what());
                }
            }
            made = made_.get();
        }
        // Sent without the lock, so requests can overlap. The pointer stays valid because the
        // destructor waits for this caller.
        return made->send(request, std::move(stop));
    }

  private:
    // A thread inside send(), which shutDown() waits for.
    class Caller {
      public:
        explicit Caller(Transport& transport) : transport_(transport) {
            std::lock_guard lock(transport_.mutex_);
            // Thrown before the count goes up: a constructor that throws gets no destructor call
            // to bring it down again.
            if (transport_.shutDown_) throw cancelled();
            ++transport_.callers_;
        }
        ~Caller() {
            // Notified under the lock, so that shutDown() cannot return, and the transport go,
            // before the notification is over.
            std::lock_guard lock(transport_.mutex_);
            if (--transport_.callers_ == 0) transport_.callersLeft_.notify_all();
        }
        Caller(const Caller&) = delete;
        Caller& operator=(const Caller&) = delete;

      private:
        Transport& transport_;
    };

    LoadedHttpLibrary& library_;
    const TransportLimits limits_;
    std::mutex mutex_;  // guards the fields below
    std::unique_ptr<ClosableHttpTransport> made_;
    bool shutDown_ = false;
    int callers_ = 0;  // threads inside send()
    std::condition_variable callersLeft_;
};

// A failed opening becomes a stored problem instead of an exception, so that requests can report
// the reason. The console is held by reference and must outlive the opener's run.
LoadedHttpLibrary::LoadedHttpLibrary(Opener open, std::chrono::milliseconds bound, std::ostream& console)
    : bound_(bound), library_([open = std::move(open), &console] {
          Opened opened;
          try {
              opened.library = open();
          } catch (const std::exception& error) {
              opened.problem = error.what();
              console << "[Network] The HTTP library cannot be opened (" << opened.problem
                      << "): no request can be sent\n";
          }
          return opened;
      }) {}

std::unique_ptr<ClosableHttpTransport> LoadedHttpLibrary::makeTransport(TransportLimits limits) {
    return std::make_unique<Transport>(*this, limits);
}

HttpLibrary& LoadedHttpLibrary::opened() {
    // A null pointer means not ready within the bound, and a later request may still succeed; an
    // empty library inside the result means the opening failed.
    Opened* opened = library_.waitFor(bound_);
    if (opened == nullptr) {
        throw TransportError(
            -1, fmt::format("The HTTP library is still starting after {} s; try again in a moment.",
                            std::chrono::duration<double>(bound_).count()));
    }
    if (!opened->library) throw TransportError(-1, "The HTTP library cannot be used: " + opened->problem);
    return *opened->library;
}

}  // namespace parlendo
