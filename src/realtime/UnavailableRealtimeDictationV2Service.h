#pragma once

#include <mutex>

#include "realtime/RealtimeDictationV2Service.h"
#include "support/Error.h"

namespace parlendo {

// Realtime dictation is not part of this build.
class RealtimeUnavailableError : public Error {
  public:
    RealtimeUnavailableError()
        : Error("Parlendo.RealtimeDictationV2Error", 0,
                "Realtime dictation is not available in this version") {}
};

// The realtime client of a build without a streaming client: it keeps its log context and fails
// every session call with RealtimeUnavailableError, so the realtime routes stay switched off.
class UnavailableRealtimeDictationV2Service final : public RealtimeDictationV2Service {
  public:
    void setLogContext(std::optional<PipelineLogContext> context) override;
    std::optional<PipelineLogContext> logContext() const;

    RealtimeDictationV2Session startSession(Structure structure, std::optional<std::string> hostApp,
                                            std::optional<std::string> clientSessionID,
                                            std::string surface) override;
    RealtimeDictationV2Result uploadAndFinalize(const RealtimeDictationV2Session& session,
                                                std::span<const float> samples,
                                                const RealtimeDictationV2EventHandler& onEvent) override;
    RealtimeDictationV2Result finalizeLiveSession(const RealtimeDictationV2EventHandler& onEvent) override;
    // There is never a live stream to drop.
    void cancelLiveSession() noexcept override {}

  private:
    mutable std::mutex mutex_;
    std::optional<PipelineLogContext> logContext_;
};

}  // namespace parlendo
