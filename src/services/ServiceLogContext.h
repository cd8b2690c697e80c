#pragma once

#include <mutex>
#include <optional>

#include "diagnostics/PipelineLogContext.h"

namespace parlendo {

// A service client's current log context. Read afresh at every log call, so a context replaced
// while a request is in flight applies to that request's later entries; the lock is held only
// for the copy, never across a request.
class ServiceLogContext {
  public:
    void set(std::optional<PipelineLogContext> context) {
        std::lock_guard lock(mutex_);
        context_ = std::move(context);
    }
    std::optional<PipelineLogContext> get() const {
        std::lock_guard lock(mutex_);
        return context_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<PipelineLogContext> context_;
};

}  // namespace parlendo
