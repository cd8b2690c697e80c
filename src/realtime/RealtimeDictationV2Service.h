#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "diagnostics/PipelineLogContext.h"
#include "formats/Structure.h"

namespace parlendo {

// A realtime session as the server opened it. The orchestrator reads the identifier and the frame
// length for its log and hands the value back to the client unchanged.
struct RealtimeDictationV2Session {
    std::string sessionID;
    std::string streamURL;
    std::string resumeToken;
    std::int64_t frameMS = 0;

    bool operator==(const RealtimeDictationV2Session&) const = default;
};

// Progress of a realtime session while its final result is awaited.
struct RealtimeDictationV2Event {
    // In case order.
    enum class Kind { rawFinal, polished, startedPolishing };

    Kind kind = Kind::rawFinal;
    std::string text;  // the raw transcript (rawFinal) or the polished text (polished); else empty

    static RealtimeDictationV2Event rawFinal(std::string text) { return {Kind::rawFinal, std::move(text)}; }
    static RealtimeDictationV2Event polished(std::string text) { return {Kind::polished, std::move(text)}; }
    static RealtimeDictationV2Event startedPolishing() { return {Kind::startedPolishing, {}}; }

    bool operator==(const RealtimeDictationV2Event&) const = default;
};

struct RealtimeDictationV2Result {
    std::string sessionID;
    std::string rawText;                      // never empty
    std::optional<std::string> polishedText;  // absent when it did not arrive in time

    bool operator==(const RealtimeDictationV2Result&) const = default;
};

// Called with each event, on the caller's thread and before the client goes on, so events reach
// the handler in order. Never called after the call that received it has returned.
using RealtimeDictationV2EventHandler = std::function<void(const RealtimeDictationV2Event&)>;

// The realtime dictation client: a session whose audio streams over a WebSocket and whose raw and
// polished texts come back as events. Thread-safe; calls block until done. Every failure
// (transport, status, a reply that does not validate, a time-out) is thrown.
class RealtimeDictationV2Service {
  public:
    virtual ~RealtimeDictationV2Service() = default;

    // Stored and attached to every later log entry of the client.
    virtual void setLogContext(std::optional<PipelineLogContext> context) = 0;

    virtual RealtimeDictationV2Session startSession(Structure structure, std::optional<std::string> hostApp,
                                                    std::optional<std::string> clientSessionID,
                                                    std::string surface) = 0;
    // Streams a finished recording (16 kHz mono) through the session and waits for its result.
    virtual RealtimeDictationV2Result uploadAndFinalize(const RealtimeDictationV2Session& session,
                                                        std::span<const float> samples,
                                                        const RealtimeDictationV2EventHandler& onEvent) = 0;
    // Finishes the live stream opened during the recording and waits for its result.
    virtual RealtimeDictationV2Result finalizeLiveSession(const RealtimeDictationV2EventHandler& onEvent) = 0;
    // Drops the live stream, if any, closing its socket as "going away".
    virtual void cancelLiveSession() noexcept = 0;
};

}  // namespace parlendo
