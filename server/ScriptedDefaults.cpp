/*
 * Builds a fixed success reply for each endpoint, echoing parts of the checked request where the
 * reply shape calls for them. The only state is a counter for new session ids; finalize and polish
 * return whatever id the path carried, without looking up whether it was issued. Fields are read
 * without checks of their own, so the request must have passed checkRequest for the same endpoint.
 */
#include "server/ScriptedDefaults.h"

#include <fmt/format.h>

#include "server/JsonReply.h"
#include "support/Text.h"

namespace parlendo::standin {

namespace {

// Shared so that the raw text of a polish equals the text its finalize returned.
constexpr const char* kTranscript = "stand-in transcript";

}  // namespace

ScriptedReply ScriptedDefaults::reply(Endpoint endpoint, const CheckedRequest& request) {
    const json::Json& body = request.body;
    switch (endpoint) {
        case Endpoint::transcribe:
            return jsonReply(200, {{"text", kTranscript}, {"language", "en"}});
        case Endpoint::format: {
            const auto& transcript = body["transcript"].get_ref<const std::string&>();
            // A blank transcript still gets a non-empty text, while rawText returns the input
            // untouched: "  " comes back as "  ".
            const bool blank = text::trimWhitespaceAndNewlines(transcript).empty();
            return jsonReply(
                200, {{"text", blank ? "stand-in formatted text" : transcript}, {"rawText", transcript}});
        }
        case Endpoint::transcribeAndFormat:
            return jsonReply(200, {{"text", "Stand-in formatted transcript."}, {"rawText", kTranscript}});
        case Endpoint::dictationStart:
            // The atomic pre-increment gives concurrent starts distinct ids, beginning with
            // standin-session-1.
            return jsonReply(200, {{"sessionId", fmt::format("standin-session-{}", ++sessions_)},
                                   {"status", "started"},
                                   {"structure", body["structure"]}});
        case Endpoint::dictationFinalize:
            return jsonReply(200, {{"sessionId", request.sessionId},
                                   {"status", "transcribed"},
                                   {"text", kTranscript},
                                   {"language", "en"}});
        case Endpoint::dictationPolish:
            return jsonReply(200, {{"sessionId", request.sessionId},
                                   {"status", "polished"},
                                   {"text", "Stand-in polished text."},
                                   {"rawText", kTranscript}});
        case Endpoint::realtimeStart:  // answered by the realtime streams
            break;
    }
    return errorReply(500, "unknown endpoint");
}

}  // namespace parlendo::standin
