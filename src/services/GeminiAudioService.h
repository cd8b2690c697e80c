#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "formats/Structure.h"
#include "services/ServiceClient.h"
#include "services/ServiceError.h"

namespace parlendo {

class GeminiAudioError : public ServiceError {
  public:
    // In case order; the order gives the error code. apiError is never raised: request failures
    // arrive as ProxyError.
    enum class Kind { apiError, invalidResponse, audioEncodingFailed, emptyTranscription };

    static GeminiAudioError invalidResponse() { return GeminiAudioError(Kind::invalidResponse); }
    static GeminiAudioError audioEncodingFailed() { return GeminiAudioError(Kind::audioEncodingFailed); }
    static GeminiAudioError emptyTranscription() { return GeminiAudioError(Kind::emptyTranscription); }

    Kind kind() const noexcept { return kind_; }

  private:
    explicit GeminiAudioError(Kind kind)
        : ServiceError("GeminiAudioError", static_cast<long>(kind)), kind_(kind) {}
    Kind kind_;
};

struct GeminiTranscriptionResult {
    std::string text;  // the formatted text, trimmed
    std::optional<std::string> rawTranscript;
    std::int64_t latencyMs = 0;

    bool operator==(const GeminiTranscriptionResult&) const = default;
};

// The formatting client: shapes a transcript for a structure ("/v1/format"), and uploads audio to
// be transcribed and formatted at once ("/v1/transcribe-and-format"). One request per call; logs
// under the category "gemini", never the dictated text. Safe to call from any thread; calls block.
class GeminiAudioService : public ServiceClient {
  public:
    using ServiceClient::ServiceClient;

    // No samples: an empty text without raw transcript, without a request.
    GeminiTranscriptionResult transcribeAndFormat(std::span<const float> samples, double sampleRate,
                                                  Structure structure, std::stop_token stop = {});
    // An empty transcript: an empty result (raw transcript "" too), without a request. The raw
    // transcript is the reply's, else the transcript sent.
    GeminiTranscriptionResult formatText(std::string_view transcript, Structure structure,
                                         std::stop_token stop = {});
    // The transcript of the samples as plain text; request and parser failures pass unchanged.
    std::string transcribe(std::span<const float> samples, double sampleRate, std::stop_token stop = {});
};

}  // namespace parlendo
