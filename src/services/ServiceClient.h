#pragma once

#include <optional>

#include "diagnostics/PipelineLog.h"
#include "services/ProxyClient.h"
#include "services/ServiceLogContext.h"
#include "support/Clock.h"

namespace parlendo {

// What every dictation-server client holds: the request layer, the log with the current
// dictation's context, and the clock its latencies are measured with.
class ServiceClient {
  public:
    ServiceClient(ProxyClient& proxy, PipelineLog& log, const Clock& clock)
        : proxy_(proxy), log_(log), clock_(clock) {}

    void setLogContext(std::optional<PipelineLogContext> context) { logContext_.set(std::move(context)); }
    std::optional<PipelineLogContext> logContext() const { return logContext_.get(); }

  protected:
    ~ServiceClient() = default;

    ProxyClient& proxy_;
    PipelineLog& log_;
    const Clock& clock_;
    ServiceLogContext logContext_;
};

}  // namespace parlendo
