#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "services/HttpLibrary.h"
#include "support/BackgroundWork.h"

namespace parlendo {

// An HTTP library opened on a thread of its own (the program's is a module, libcurl with some
// thirty libraries behind it), begun by start() or, failing that, by the first request. Its
// transports can be made at once: each makes its own transport of the library at its first
// request, which waits for the opening at most bound. Past it, or when the library cannot be
// opened (the console is told why, once), the request fails with a TransportError and sends
// nothing; a later request waits again.
class LoadedHttpLibrary final : public HttpLibrary {
  public:
    // Throws std::exception with the reason when the library cannot be opened.
    using Opener = std::function<std::unique_ptr<HttpLibrary>()>;

    LoadedHttpLibrary(Opener open, std::chrono::milliseconds bound, std::ostream& console);

    // Begins opening the library unless it has begun.
    void start() { library_.start(); }

    // Never throws.
    std::unique_ptr<ClosableHttpTransport> makeTransport(TransportLimits limits) override;

  private:
    class Transport;

    // The opened library; throws TransportError when it is not open within the bound.
    HttpLibrary& opened();

    struct Opened {
        std::unique_ptr<HttpLibrary> library;
        // Why there is no library, when there is none.
        std::string problem;
    };

    const std::chrono::milliseconds bound_;
    BackgroundWork<Opened> library_;
};

}  // namespace parlendo
