#pragma once

#include <optional>
#include <string>

#include "support/Uuid.h"

namespace parlendo {

// The logging context of one dictation, created by the pipeline at each start and passed with
// every log call made for that dictation. Never written to the log itself.
struct PipelineLogContext {
    Uuid sessionId;
    double startUptime = 0.0;  // seconds of uptime at the start; the origin of "relativeMs"
    std::string source;
    std::optional<std::string> hostBundleId;
    std::optional<std::string> formatId;
    bool includeDictatedText = false;  // fixed at the start of the dictation

    bool operator==(const PipelineLogContext&) const = default;
};

// An optional context borrowed for one log call, so that callers can pass a context, an optional
// one or std::nullopt without copying it.
class PipelineLogContextRef {
  public:
    PipelineLogContextRef(std::nullopt_t) noexcept {}
    PipelineLogContextRef(const PipelineLogContext& context) noexcept : context_(&context) {}
    PipelineLogContextRef(const std::optional<PipelineLogContext>& context) noexcept
        : context_(context ? &*context : nullptr) {}

    const PipelineLogContext* get() const noexcept { return context_; }

  private:
    const PipelineLogContext* context_ = nullptr;
};

}  // namespace parlendo
