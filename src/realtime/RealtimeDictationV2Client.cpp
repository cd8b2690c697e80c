/*
 * Streams a finished recording to the dictation server over a WebSocket and returns its text.
 * startSession obtains a session through the proxy; uploadAndFinalize opens one connection for it,
 * sends the samples as numbered frames, pauses while too many are unacknowledged, then waits for
 * the result and ends the session. Sending and receiving alternate on the caller's thread, so
 * acknowledgements are read between sends. The helpers put a deadline on each wait and turn
 * silence or a server error into an exception, which uploadAndFinalize logs and passes on.
 */
#include "realtime/RealtimeDictationV2Client.h"

#include <cmath>

#include "realtime/RealtimeProtocol.h"
#include "realtime/RealtimeStartReply.h"
#include "services/ProxyError.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr std::string_view kCategory = "network";
constexpr const char* kUploadFunction = "uploadAndFinalize(session:samples:onEvent:)";

PipelineLogValue str(std::string value) {
    return PipelineLogValue::string(std::move(value));
}
PipelineLogValue integer(std::int64_t value) {
    return PipelineLogValue::integer(value);
}

}  // namespace

// The proxy, configuration, log and WebSocket client are held by reference, so all four must
// outlive this object; the options are its own.
RealtimeDictationV2Client::RealtimeDictationV2Client(ProxyClient& proxy, const ProxyConfig& config,
                                                     PipelineLog& log, WebSocketClient& webSockets,
                                                     RealtimeClientOptions options)
    : proxy_(proxy), config_(config), log_(log), options_(std::move(options)), webSockets_(webSockets) {}

// The cancel comes first so that the shutdown does not wait for a sender whose stream is still
// live.
RealtimeDictationV2Client::~RealtimeDictationV2Client() {
    cancelLiveSession();
    tasks_.shutdown();
}

void RealtimeDictationV2Client::setLogContext(std::optional<PipelineLogContext> context) {
    std::lock_guard lock(mutex_);
    logContext_ = std::move(context);
}

// Returns a copy, so the lock is released before the entry is written. The mutex is not recursive:
// neither this nor the log helpers that call it may run while the caller holds it.
std::optional<PipelineLogContext> RealtimeDictationV2Client::logContext() const {
    std::lock_guard lock(mutex_);
    return logContext_;
}

void RealtimeDictationV2Client::logInfo(std::string_view event, PipelineLogFields metadata,
                                        const char* function) noexcept {
    log_.log(event, PipelineLogLevel::info, kCategory, logContext(), std::nullopt, metadata, function);
}

// Rethrows the stored exception to recover its type. The values set beforehand remain for anything
// that is neither an Error nor a std::exception, and a std::exception keeps code 0.
void RealtimeDictationV2Client::logStreamFailure(const std::exception_ptr& error,
                                                 const StreamRef& stream) noexcept {
    try {
        std::string description = "The operation couldn\u2019t be completed.";
        std::string domain = "Parlendo.UnknownError";
        long code = 0;
        try {
            std::rethrow_exception(error);
        } catch (const Error& e) {
            description = e.description();
            domain = e.domain();
            code = e.code();
        } catch (const std::exception& e) {
            description = e.what();
            domain = "std.exception";
        } catch (...) {
        }
        const HttpHeaders& headers = stream.request.headers;
        // For the two headers only their presence is recorded, not their values.
        PipelineLogMetadata metadata{
            {"sessionId", str(stream.session.sessionID)},
            {"streamURL", str(stream.session.streamURL)},
            {"authMode", str(ProxyClient::authMode(stream.request))},
            {"hasDeviceToken", PipelineLogValue::boolean(headers.value("X-Device-Token").has_value())},
            {"hasPreviewHeader", PipelineLogValue::boolean(headers.value("X-Parlendo-Preview").has_value())},
            {"closeCode", integer(stream.webSocket->closeCode())},
            {"errorDomain", str(domain)},
            {"errorCode", integer(code)},
        };
        // The reason is text from the peer: one that is empty or not valid UTF-8 is left out of
        // the entry.
        if (std::optional<std::string> reason = stream.webSocket->closeReason()) {
            if (std::optional<std::string> valid = text::validUtf8(*reason); valid && !valid->empty())
                metadata.emplace("closeReason", str(std::move(*valid)));
        }
        log_.log("realtimeV2.stream.failed", PipelineLogLevel::error, kCategory, logContext(), description,
                 metadata, "logStreamFailure(_:session:request:webSocket:)");
    } catch (...) {
        // The entry is lost; the failure itself still reaches the caller.
    }
}

// Only obtains the session; no stream is opened until the returned value is passed on for an
// upload. The reply is decoded against the configured base URL, and the log shows the stream URL
// as received.
RealtimeDictationV2Session RealtimeDictationV2Client::startSession(Structure structure,
                                                                   std::optional<std::string> hostApp,
                                                                   std::optional<std::string> clientSessionID,
                                                                   std::string surface) {
    const std::string body =
        proxy_.startRealtimeDictation(structure.rawValue(), hostApp, "en", surface, clientSessionID, true);
    const realtime::StartReply reply = realtime::decodeStartReply(body, config_.baseURL());
    logInfo("realtimeV2.start.success",
            {{"sessionId", str(reply.session.sessionID)},
             {"streamURL", str(reply.receivedStreamUrl)},
             {"frameMs", integer(reply.session.frameMS)}},
            "startSession(structure:hostApp:clientSessionID:surface:)");
    return reply.session;
}

std::shared_ptr<WebSocketConnection> RealtimeDictationV2Client::makeConnection() {
    return webSockets_.makeConnection(
        WebSocketOptions{options_.readMessageMax, options_.limits.close, options_.extraCaPem});
}

// Counted from the moment of the call, so each send or receive starts a fresh idle period.
SteadyTime RealtimeDictationV2Client::idleDeadline() const {
    return std::chrono::steady_clock::now() + options_.limits.idle;
}

void RealtimeDictationV2Client::sendJSON(WebSocketConnection& socket, const std::string& message) {
    socket.send(message, true, idleDeadline());
}

// Empty when the deadline passes without a message; receiveWithinIdle turns that into a time-out
// error.
std::optional<json::Json> RealtimeDictationV2Client::receiveJSON(WebSocketConnection& socket,
                                                                 SteadyTime deadline) {
    std::optional<WebSocketMessage> message = socket.receive(deadline);
    if (!message) return std::nullopt;
    return realtime::parseServerMessage(message->data);
}

json::Json RealtimeDictationV2Client::receiveWithinIdle(WebSocketConnection& socket, SteadyTime until) {
    // The earlier deadline wins: with an idle limit of 60 s and 10 s left until `until`, the wait
    // ends after 10 s. Without this cap, a server that keeps sending other messages could renew
    // the idle period without end.
    std::optional<json::Json> message = receiveJSON(socket, std::min(idleDeadline(), until));
    if (!message) throw websocketTimeout();
    return std::move(*message);
}

std::int64_t RealtimeDictationV2Client::awaitAck(WebSocketConnection& socket, std::int64_t afterSequence,
                                                 SteadyTime until) {
    for (;;) {
        const json::Json message = receiveWithinIdle(socket, until);
        realtime::checkStreamError(message);
        const std::optional<std::string> type = realtime::messageType(message);
        // The count never moves back: with 7 already acknowledged, a late acknowledgement of 5
        // still returns 7.
        if (type == "audio.ack") return std::max(afterSequence, realtime::ackedSequence(message));
        // A refused frame is not sent again; the gap ends the upload as an upstream error with
        // status 409.
        if (type == "audio.nack") throw ProxyError::upstreamError(409, realtime::uploadGapText(message));
    }
}

void RealtimeDictationV2Client::sendSessionEnd(WebSocketConnection& socket) {
    sendJSON(socket, realtime::endMessage());
    try {
        // The caller has its result by now, so a silent server delays it by no more than
        // sessionEndReply, 2 s by default.
        socket.receive(std::chrono::steady_clock::now() + options_.limits.sessionEndReply);
    } catch (const std::exception&) {
        // The reply only acknowledges the end; a broken one changes nothing.
    }
}

std::int64_t RealtimeDictationV2Client::openStream(const StreamRef& stream, SteadyTime until) {
    // Checked before connecting, so a stream URL that does not parse fails without any network
    // traffic.
    const std::optional<realtime::StreamEndpoint> endpoint =
        realtime::parseStreamUrl(stream.session.streamURL, config_.baseURL());
    if (!endpoint) throw ProxyError::invalidResponse();
    WebSocketConnection& socket = *stream.webSocket;
    socket.connect(*endpoint, stream.request.headers, std::min(idleDeadline(), until));

    // The server speaks first, and the greeting goes out only after its message. Neither reply is
    // matched by type: whatever passes checkStreamError moves the handshake on, and the type is
    // merely logged.
    const json::Json ready = receiveWithinIdle(socket, until);
    realtime::checkStreamError(ready);
    logInfo("realtimeV2.stream.ready",
            {{"sessionId", str(stream.session.sessionID)},
             {"type", str(realtime::messageType(ready).value_or("unknown"))}},
            "openStream(session:webSocket:)");
    sendJSON(socket, realtime::helloMessage(stream.session.resumeToken));
    const json::Json accepted = receiveWithinIdle(socket, until);
    realtime::checkStreamError(accepted);
    logInfo("realtimeV2.stream.accepted",
            {{"sessionId", str(stream.session.sessionID)},
             {"type", str(realtime::messageType(accepted).value_or("unknown"))}},
            "openStream(session:webSocket:)");
    return realtime::ackedSequence(accepted);
}

RealtimeDictationV2Result RealtimeDictationV2Client::uploadAndFinalize(
    const RealtimeDictationV2Session& session, std::span<const float> samples,
    const RealtimeDictationV2EventHandler& onEvent) {
    // Generation 0 lies below the starting value of nextGeneration_, so this stream is not taken
    // for a live one. The request carries the headers that openStream sends with the connect.
    StreamRef stream{0, session, proxy_.makeProxyRequest(session.streamURL, true), makeConnection()};
    const std::string pcm = realtime::pcm16Data(samples);
    const std::int64_t frameBytes = realtime::frameBytes(session.frameMS);
    const auto pcmBytes = static_cast<std::int64_t>(pcm.size());
    // A partial frame counts as a whole one: 1500 bytes in frames of 640 give 2.34, rounded up to
    // 3.
    const double frames =
        std::ceil(static_cast<double>(std::max<std::int64_t>(pcmBytes, 1)) / static_cast<double>(frameBytes));
    logInfo("realtimeV2.stream.begin",
            {{"sessionId", str(session.sessionID)},
             {"streamURL", str(session.streamURL)},
             {"pcmBytes", integer(pcmBytes)},
             {"frameBytes", integer(frameBytes)},
             {"frameCount", integer(std::max<std::int64_t>(1, static_cast<std::int64_t>(frames)))}},
            kUploadFunction);
    WebSocketConnection& socket = *stream.webSocket;
    // One deadline for connect, greeting, frames and acknowledgements together; the wait for the
    // result afterwards does not use it.
    const SteadyTime uploadDeadline = std::chrono::steady_clock::now() + options_.limits.upload;
    try {
        std::int64_t acked = openStream(stream, uploadDeadline);
        std::int64_t lastSequence = 0;
        for (std::int64_t offset = 0; offset < pcmBytes; offset += frameBytes) {
            // A view into pcm, which must stay unchanged during the loop. substr shortens the last
            // chunk: at offset 1280 of 1500 bytes it holds 220.
            const std::string_view chunk = std::string_view(pcm).substr(static_cast<std::size_t>(offset),
                                                                        static_cast<std::size_t>(frameBytes));
            // Numbering starts at 1, so lastSequence - acked is the number of frames still
            // unacknowledged. Were kWindow 4, the loop would stop after frame 4 until at least
            // frame 1 was acknowledged.
            ++lastSequence;
            socket.send(realtime::audioFrame(static_cast<std::uint64_t>(lastSequence),
                                             realtime::frameDuration(chunk.size(), session.frameMS), chunk),
                        false, std::min(idleDeadline(), uploadDeadline));
            while (lastSequence - acked >= realtime::kWindow) acked = awaitAck(socket, acked, uploadDeadline);
        }
        while (acked < lastSequence) acked = awaitAck(socket, acked, uploadDeadline);
        logInfo("realtimeV2.stream.uploaded",
                {{"sessionId", str(session.sessionID)}, {"framesAcked", integer(lastSequence)}},
                kUploadFunction);
        // Reached only once the last frame is acknowledged, so the result is awaited for the
        // complete recording.
        RealtimeDictationV2Result result = awaitFinalizedResult(session, socket, onEvent);
        sendSessionEnd(socket);
        socket.close(1000);
        return result;
    } catch (...) {
        // Logged before this side closes the socket, because the entry reads the close code and
        // reason from it. The bare throw then passes on the original exception with its type
        // intact.
        logStreamFailure(std::current_exception(), stream);
        socket.close(1000);
        throw;
    }
}

}  // namespace parlendo
