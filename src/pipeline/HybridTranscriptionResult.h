#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace parlendo {

// The outcome of one dictation's stop: the text to deliver and how it came about.
struct HybridTranscriptionResult {
    std::string text;     // the finished text for the user
    std::string rawText;  // the transcript before formatting
    // The route that produced the text: "empty", "apple", "apple+gemini", "railway",
    // "railway+gemini", "realtime_v2", "realtime_v2+gemini", "voxtral" or "voxtral+gemini".
    std::string method;
    std::int64_t latencyMs = 0;  // from the start of the stop to the moment the result was settled
    bool wasOffline = false;     // true only when an on-device transcript stood in for the server

    HybridTranscriptionResult() = default;
    // Without a raw text the text stands for it.
    HybridTranscriptionResult(std::string text, std::optional<std::string> rawText, std::string method,
                              std::int64_t latencyMs, bool wasOffline)
        : text(std::move(text)),
          rawText(rawText ? std::move(*rawText) : this->text),
          method(std::move(method)),
          latencyMs(latencyMs),
          wasOffline(wasOffline) {}

    bool operator==(const HybridTranscriptionResult&) const = default;
};

}  // namespace parlendo
