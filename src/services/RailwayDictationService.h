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
#include "storage/WordReplacement.h"

namespace parlendo {

class RailwayDictationError : public ServiceError {
  public:
    // In case order; the order gives the error code. Malformed replies surface as
    // ProxyError::invalidResponse, so invalidResponse is never raised here.
    enum class Kind { invalidResponse, audioEncodingFailed, emptyTranscription };

    static RailwayDictationError audioEncodingFailed() {
        return RailwayDictationError(Kind::audioEncodingFailed);
    }
    static RailwayDictationError emptyTranscription() {
        return RailwayDictationError(Kind::emptyTranscription);
    }

    Kind kind() const noexcept { return kind_; }

  private:
    explicit RailwayDictationError(Kind kind)
        : ServiceError("RailwayDictationError", static_cast<long>(kind)), kind_(kind) {}
    Kind kind_;
};

struct RailwayRawTranscriptResult {
    std::string sessionID;  // as the reply gives it, trimmed
    std::string text;       // the raw transcript, trimmed
    std::optional<std::string> language;
    double audioSeconds = 0.0;
    std::int64_t latencyMs = 0;

    bool operator==(const RailwayRawTranscriptResult&) const = default;
};

struct RailwayPolishResult {
    std::string sessionID;
    std::string text;     // the polished text, trimmed
    std::string rawText;  // the transcript the polish started from, trimmed
    std::int64_t latencyMs = 0;

    bool operator==(const RailwayPolishResult&) const = default;
};

// The client of the server's batch dictation session: start a session for a structure, finalize
// it with the whole recording (and the custom words) for the raw transcript, then polish that
// into the structure. Each call is one request; every failure reaches the caller unchanged and
// only successes are logged (category "network"). Safe to call from any thread; calls block.
class RailwayDictationService : public ServiceClient {
  public:
    using ServiceClient::ServiceClient;

    // The server's session identifier, exactly as its reply writes it.
    std::string startSession(Structure structure, std::stop_token stop = {});
    // No samples: an empty result for the given identifier and language, without a request.
    RailwayRawTranscriptResult finalizeSession(std::string_view sessionID, std::span<const float> samples,
                                               double sampleRate, std::optional<std::string_view> language,
                                               Structure structure,
                                               std::span<const WordReplacement> customWords,
                                               std::stop_token stop = {});
    RailwayPolishResult polishSession(std::string_view sessionID, Structure structure,
                                      std::stop_token stop = {});
};

}  // namespace parlendo
