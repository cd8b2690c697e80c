// The closing exchange of a realtime stream: the flush, the raw and the polished transcript.
#include "realtime/RealtimeDictationV2Client.h"
#include "realtime/RealtimeProtocol.h"
#include "services/ProxyError.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr const char* kFunction = "awaitFinalizedResult(session:webSocket:onEvent:)";

}  // namespace

// Takes one message per pass and judges the state at the top of each pass: both texts return both,
// the raw text alone returns once the polish deadline has passed, and no raw text in time throws a
// 408. Losing the polished text is therefore an ordinary result, losing the raw one a failure.
RealtimeDictationV2Result RealtimeDictationV2Client::awaitFinalizedResult(
    const RealtimeDictationV2Session& session, WebSocketConnection& socket,
    const RealtimeDictationV2EventHandler& onEvent) {
    using Clock = std::chrono::steady_clock;
    const auto sessionId = [&] { return PipelineLogValue::string(session.sessionID); };
    const auto textLen = [](const std::string& t) {
        return PipelineLogValue::integer(static_cast<std::int64_t>(text::graphemeCount(t)));
    };

    sendJSON(socket, realtime::flushMessage());
    const Clock::time_point rawDeadline = Clock::now() + options_.limits.rawTranscript;
    std::optional<std::string> raw;
    std::optional<std::string> polished;
    // Set in the same branch that sets the raw text, so by the next pass a raw text implies a
    // deadline. The choice of the receive deadline dereferences it on that strength.
    std::optional<Clock::time_point> polishDeadline;
    for (;;) {
        const Clock::time_point now = Clock::now();
        // The texts may come in either order. A polished text that arrives first is kept until the
        // raw one follows, and both together win over an expired polish deadline.
        if (raw && polished) return {session.sessionID, *raw, polished};
        if (raw && polishDeadline && now >= *polishDeadline) {
            logInfo("realtimeV2.stream.polishDeferred", {{"sessionId", sessionId()}}, kFunction);
            return {session.sessionID, *raw, std::nullopt};
        }
        // The comparison is strict, which is why the receive below waits one millisecond longer:
        // waking exactly at the deadline would neither throw nor leave any time to wait.
        if (!raw && now > rawDeadline) {
            throw ProxyError::upstreamError(408, "Realtime V2 raw transcript timed out");
        }
        // The receive waits no longer than the deadline that applies; a message still on its way
        // then is taken by the next receive, never cut.
        const Clock::time_point until = raw ? *polishDeadline : rawDeadline + std::chrono::milliseconds(1);
        const std::optional<json::Json> message = receiveJSON(socket, until);
        if (!message) continue;
        realtime::checkStreamError(*message);
        const std::optional<std::string> type = realtime::messageType(*message);
        if (type == "segment.raw_final") {
            std::optional<std::string> text = realtime::trimmedText(*message, "text");
            // A blank text is skipped as if it had not come, so it neither starts the polish time
            // nor extends the raw deadline.
            if (!text) continue;
            raw = std::move(text);
            logInfo("realtimeV2.stream.rawFinal", {{"sessionId", sessionId()}, {"textLen", textLen(*raw)}},
                    kFunction);
            // The polish time runs from the raw text's arrival, not from the flush. It starts
            // before the handler is called, so time spent there counts against it, and a second
            // raw text replaces the first and restarts it.
            polishDeadline = Clock::now() + options_.limits.polish;
            if (onEvent) onEvent(RealtimeDictationV2Event::rawFinal(*raw));
        } else if (type == "segment.polishing") {
            logInfo("realtimeV2.stream.polishing", {{"sessionId", sessionId()}}, kFunction);
            if (onEvent) onEvent(RealtimeDictationV2Event::startedPolishing());
        } else if (type == "segment.polished") {
            std::optional<std::string> text = realtime::trimmedText(*message, "text");
            if (!text) continue;
            polished = std::move(text);
            logInfo("realtimeV2.stream.polished",
                    {{"sessionId", sessionId()}, {"textLen", textLen(*polished)}}, kFunction);
            if (onEvent) onEvent(RealtimeDictationV2Event::polished(*polished));
        }
    }
}

}  // namespace parlendo
