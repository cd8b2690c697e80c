#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "services/ServiceError.h"
#include "services/ServiceClient.h"

namespace parlendo {

class VoxtralError : public ServiceError {
  public:
    // In case order; the order gives the error code. Only invalidResponse and audioEncodingFailed
    // are raised: transport and status failures arrive as ProxyError.
    enum class Kind {
        apiError,
        invalidResponse,
        audioEncodingFailed,
        emptyTranscription,
        networkUnavailable
    };

    static VoxtralError invalidResponse() { return VoxtralError(Kind::invalidResponse); }
    static VoxtralError audioEncodingFailed() { return VoxtralError(Kind::audioEncodingFailed); }

    Kind kind() const noexcept { return kind_; }

  private:
    explicit VoxtralError(Kind kind) : ServiceError("VoxtralError", static_cast<long>(kind)), kind_(kind) {}
    Kind kind_;
};

struct VoxtralTranscriptionResult {
    std::string text;                     // trimmed
    std::optional<std::string> language;  // the reply's, else the caller's
    double audioSeconds = 0.0;
    std::int64_t latencyMs = 0;  // from before the encoding to the parsed reply

    bool operator==(const VoxtralTranscriptionResult&) const = default;
};

// Plain transcription of a whole recording ("/v1/transcribe"), the fallback when the batch
// session fails. One request per call; logs under the category "voxtral". Safe to call from any
// thread; calls block.
class VoxtralService : public ServiceClient {
  public:
    using ServiceClient::ServiceClient;

    // No samples: an empty result with the given language, without a request or a log entry.
    // Request failures are logged ("voxtral.transcribe.error") and rethrown unchanged; a reply
    // that is not a transcript gives VoxtralError::invalidResponse.
    VoxtralTranscriptionResult transcribe(std::span<const float> samples, double sampleRate,
                                          std::optional<std::string_view> language,
                                          std::stop_token stop = {});
};

}  // namespace parlendo
