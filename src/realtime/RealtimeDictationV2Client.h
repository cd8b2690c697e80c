#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "diagnostics/PipelineLog.h"
#include "realtime/RealtimeDictationV2Service.h"
#include "services/ProxyClient.h"
#include "services/ProxyConfig.h"
#include "services/WebSocket.h"
#include "support/Json.h"
#include "support/TaskRunner.h"

namespace parlendo {

// How long the client waits. Every wait has a bound: the transcripts their own, everything else
// the idle limit, measured on the steady clock.
struct RealtimeLimits {
    std::chrono::milliseconds rawTranscript{12'000};   // from the flush to the raw transcript
    std::chrono::milliseconds polish{2'000};           // from the last raw transcript to the polish
    std::chrono::milliseconds idle{60'000};            // any other send or receive, and the connect
    // The recorded upload as a whole, from the connect to its last acknowledgement, however
    // busy the server keeps the connection meanwhile.
    std::chrono::milliseconds upload{300'000};
    std::chrono::milliseconds sessionEndReply{2'000};  // the reply to "session.end", which is ignored
    std::chrono::milliseconds close{2'000};            // the peer's close frame
};

struct RealtimeClientOptions {
    RealtimeLimits limits;
    std::size_t readMessageMax = 1 << 20;   // the largest server message accepted
    std::optional<std::string> extraCaPem;  // a certificate authority trusted beside the system's
};

// The realtime dictation client over WebSockets (ws and wss). The start request goes through the
// dictation server's request layer; each stream is one connection made by the WebSocket client,
// which outlives this one.
// Thread-safe: a mutex guards the log context and the live stream only, so a cancel or a new log
// context never waits for a running upload. Blocking calls: never on the main thread.
class RealtimeDictationV2Client final : public RealtimeDictationV2Service {
  public:
    RealtimeDictationV2Client(ProxyClient& proxy, const ProxyConfig& config, PipelineLog& log,
                              WebSocketClient& webSockets, RealtimeClientOptions options = {});
    // Cancels the live stream (closing it as going away) and waits for its sender.
    ~RealtimeDictationV2Client() override;
    RealtimeDictationV2Client(const RealtimeDictationV2Client&) = delete;
    RealtimeDictationV2Client& operator=(const RealtimeDictationV2Client&) = delete;

    void setLogContext(std::optional<PipelineLogContext> context) override;
    RealtimeDictationV2Session startSession(Structure structure, std::optional<std::string> hostApp,
                                            std::optional<std::string> clientSessionID,
                                            std::string surface) override;
    RealtimeDictationV2Result uploadAndFinalize(const RealtimeDictationV2Session& session,
                                                std::span<const float> samples,
                                                const RealtimeDictationV2EventHandler& onEvent) override;

    // The live stream: opened by startLiveSession (which first cancels any earlier one), fed by
    // appendLiveAudio while recording, then finalised or cancelled.
    RealtimeDictationV2Session startLiveSession(Structure structure, std::optional<std::string> hostApp,
                                                std::optional<std::string> clientSessionID,
                                                std::string surface);
    // Converts and queues the samples; a background sender cuts and sends the frames. Dropped
    // without a live stream, after its failure and once its finalisation has begun. Never blocks
    // on the network.
    void appendLiveAudio(std::span<const float> samples);
    RealtimeDictationV2Result finalizeLiveSession(const RealtimeDictationV2EventHandler& onEvent) override;
    void cancelLiveSession() noexcept override;

  private:
    // What identifies one open stream; shared by the live stream and its sender.
    struct StreamRef {
        std::uint64_t generation = 0;
        RealtimeDictationV2Session session;
        HttpRequest request;
        std::shared_ptr<WebSocketConnection> webSocket;
    };
    struct LiveStreamState {
        std::shared_ptr<const StreamRef> ref;
        std::int64_t frameBytes = 0;
        std::int64_t ackedSequence = 0;
        std::int64_t nextSequence = 1;
        std::string pendingPCM;
        std::exception_ptr streamError;
        bool finalizing = false;
    };
    struct LiveSendTask {
        std::uint64_t generation = 0;
        TaskHandle handle;
        std::shared_future<void> finished;
    };

    std::optional<PipelineLogContext> logContext() const;
    void logInfo(std::string_view event, PipelineLogFields metadata, const char* function) noexcept;
    void logStreamFailure(const std::exception_ptr& error, const StreamRef& stream) noexcept;

    std::shared_ptr<WebSocketConnection> makeConnection();
    SteadyTime idleDeadline() const;
    // The stream message operations.
    void sendJSON(WebSocketConnection& socket, const std::string& message);
    std::optional<json::Json> receiveJSON(WebSocketConnection& socket, SteadyTime deadline);
    json::Json receiveWithinIdle(WebSocketConnection& socket, SteadyTime until = SteadyTime::max());
    // Receives until an acknowledgement; other messages are dropped, and none extends the wait
    // past `until`.
    std::int64_t awaitAck(WebSocketConnection& socket, std::int64_t afterSequence,
                          SteadyTime until = SteadyTime::max());
    void sendSessionEnd(WebSocketConnection& socket);
    // Connects, receives the ready message, greets, receives the accepted message; returns its
    // acknowledged count.
    std::int64_t openStream(const StreamRef& stream, SteadyTime until = SteadyTime::max());
    RealtimeDictationV2Result awaitFinalizedResult(const RealtimeDictationV2Session& session,
                                                   WebSocketConnection& socket,
                                                   const RealtimeDictationV2EventHandler& onEvent);

    // The live stream's steps; each acts only on the stream of its generation.
    void ensureLiveSendTaskLocked();
    void drainLiveFrames(std::uint64_t generation) noexcept;
    void clearLiveSendTaskLocked(std::uint64_t generation);
    void flushLiveTail(std::uint64_t generation);
    void waitForAllAcks(std::uint64_t generation);
    void tearDownLiveStream(const StreamRef& stream) noexcept;
    void recordLiveStreamError(std::exception_ptr error, const StreamRef& stream) noexcept;

    ProxyClient& proxy_;
    const ProxyConfig& config_;
    PipelineLog& log_;
    const RealtimeClientOptions options_;
    WebSocketClient& webSockets_;

    mutable std::mutex mutex_;  // guards the fields below
    std::optional<PipelineLogContext> logContext_;
    std::optional<LiveStreamState> liveStream_;
    std::optional<LiveSendTask> liveSendTask_;
    std::uint64_t nextGeneration_ = 1;

    TaskRunner tasks_;  // last: joined before the fields above go
};

}  // namespace parlendo
