// What the realtime server sends: its JSON messages, the start reply with its stream address, and
// binary frames.
#include <cstdlib>

#include "common/FuzzInput.h"
#include "realtime/RealtimeProtocol.h"
#include "realtime/RealtimeStartReply.h"
#include "realtime/wire/RealtimeWire.h"
#include "services/ProxyError.h"
#include "support/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo;
    const std::string_view bytes = fuzz::asText(data, size);
    realtime::readFrameHeader(bytes);
    // The same bytes are read against a secure and a plain base; the secure flag is checked only
    // under the https one, so either value passes for the other.
    for (const std::string_view base : {"https://dictation.example", "http://127.0.0.1:8787"}) {
        if (const auto endpoint = realtime::parseStreamUrl(bytes, base)) {
            // Never plain ws under an https server.
            if (base.starts_with("https") && !endpoint->secure) std::abort();
        }
        // Caught inside the loop, so a refusal under the first base does not skip the second.
        try {
            realtime::decodeStartReply(bytes, base);
        } catch (const DecodingError&) {
        } catch (const ProxyError& error) {
            if (error.kind() != ProxyError::Kind::invalidResponse) std::abort();
        }
    }
    // The readers below need a parsed message, so they share its try: an exception skips whatever
    // follows it. checkStreamError comes last, where its throwing costs no other reader its turn.
    try {
        const json::Json message = realtime::parseServerMessage(bytes);
        realtime::messageType(message);
        realtime::trimmedText(message, "text");
        realtime::ackedSequence(message);
        realtime::streamErrorText(message);
        realtime::uploadGapText(message);
        realtime::checkStreamError(message);
    } catch (const DecodingError&) {
    } catch (const ProxyError& error) {
        // Unlike the start reply above, a message may also end in upstreamError.
        if (error.kind() != ProxyError::Kind::invalidResponse && error.kind() != ProxyError::Kind::upstreamError)
            std::abort();
    }
    return 0;
}
