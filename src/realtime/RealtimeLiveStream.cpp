// The live stream: audio sent while the user speaks, by a background sender, and its finalisation.
// Every step names the stream's generation and acts only on that stream, so a sender or a
// finalisation left over from an earlier stream never touches a newer one.
#include "realtime/RealtimeDictationV2Client.h"
#include "realtime/RealtimeProtocol.h"
#include "services/ProxyError.h"

namespace parlendo {

// Drops the earlier stream, asks for a session and opens its socket, all before taking the lock
// for the new state. The stream becomes visible to the other methods only once it is open, so
// appended audio is dropped until then.
RealtimeDictationV2Session RealtimeDictationV2Client::startLiveSession(
    Structure structure, std::optional<std::string> hostApp, std::optional<std::string> clientSessionID,
    std::string surface) {
    cancelLiveSession();
    RealtimeDictationV2Session session =
        startSession(structure, std::move(hostApp), std::move(clientSessionID), std::move(surface));
    // Generation 0 is only a placeholder; the real number is given under the lock when the stream
    // is published.
    auto stream = std::make_shared<StreamRef>(
        StreamRef{0, session, proxy_.makeProxyRequest(session.streamURL, true), makeConnection()});
    const std::int64_t frameBytes = realtime::frameBytes(session.frameMS);
    logInfo("realtimeV2.live.begin",
            {{"sessionId", PipelineLogValue::string(session.sessionID)},
             {"streamURL", PipelineLogValue::string(session.streamURL)},
             {"frameBytes", PipelineLogValue::integer(frameBytes)}},
            "startLiveSession(structure:hostApp:clientSessionID:surface:)");
    std::int64_t acked = 0;
    try {
        acked = openStream(*stream);
    } catch (...) {
        logStreamFailure(std::current_exception(), *stream);
        // The stream is not yet in liveStream_, so cancelLiveSession could not find this socket;
        // it has to be closed here.
        stream->webSocket->close(1001);
        throw;
    }
    std::lock_guard lock(mutex_);
    stream->generation = nextGeneration_++;
    // Sequence numbers start at 1, so nextSequence - 1 is the last number handed out and is 0
    // before the first frame.
    liveStream_ = LiveStreamState{stream, frameBytes, acked, 1, {}, nullptr, false};
    return session;
}

// Converts the samples before taking the lock, to hold it only for the append. After a failure or
// once finalisation has begun the audio is dropped without a report; finalizeLiveSession is where
// a stored error reaches the caller.
void RealtimeDictationV2Client::appendLiveAudio(std::span<const float> samples) {
    if (samples.empty()) return;
    const std::string pcm = realtime::pcm16Data(samples);
    std::lock_guard lock(mutex_);
    if (!liveStream_ || liveStream_->streamError || liveStream_->finalizing) return;
    liveStream_->pendingPCM += pcm;
    ensureLiveSendTaskLocked();
}

// The caller must hold mutex_ and have a live stream. At most one sender is recorded at a time,
// which keeps frames in sequence order on the socket; a running sender picks up newly appended
// audio by itself.
void RealtimeDictationV2Client::ensureLiveSendTaskLocked() {
    if (liveSendTask_) return;
    const std::uint64_t generation = liveStream_->ref->generation;
    // The task shares ownership of the promise, so it can still be fulfilled after the record in
    // liveSendTask_ has been cleared.
    auto finished = std::make_shared<std::promise<void>>();
    std::shared_future<void> done = finished->get_future().share();
    // The runner joins the task before this object goes, so the task may use it throughout.
    TaskHandle handle = tasks_.start([this, generation, finished](std::stop_token) {
        drainLiveFrames(generation);
        finished->set_value();
    });
    // The task begins by taking mutex_, which is still held here, so it cannot clear its record
    // before this line has written it.
    liveSendTask_ = LiveSendTask{generation, std::move(handle), std::move(done)};
}

// Needs mutex_ held. The generation check keeps a sender that ends late from erasing the record of
// a newer one.
void RealtimeDictationV2Client::clearLiveSendTaskLocked(std::uint64_t generation) {
    if (liveSendTask_ && liveSendTask_->generation == generation) liveSendTask_.reset();
}

// Each pass chooses one action under the lock and performs it without the lock, so appends are not
// held up by the network. It sends a full frame when the window has room and otherwise waits for
// an acknowledgement. Less than a full frame stays in pendingPCM for the next append or for
// flushLiveTail.
void RealtimeDictationV2Client::drainLiveFrames(std::uint64_t generation) noexcept {
    for (;;) {
        std::shared_ptr<const StreamRef> stream;
        std::int64_t acked = 0;
        std::string frame;
        {
            std::lock_guard lock(mutex_);
            const bool current = liveStream_ && liveStream_->ref->generation == generation;
            if (!current || liveStream_->streamError) return clearLiveSendTaskLocked(generation);
            LiveStreamState& state = *liveStream_;
            stream = state.ref;
            acked = state.ackedSequence;
            // The difference is the number of frames sent but not acknowledged: with nextSequence
            // 6 and ackedSequence 2, frames 3, 4 and 5 are under way, which makes 3.
            if (state.nextSequence - 1 - state.ackedSequence < realtime::kWindow) {
                // Checked and cleared in one step, so that audio appended after it starts a new task.
                const auto bytes = static_cast<std::size_t>(state.frameBytes);
                if (state.pendingPCM.size() < bytes) return clearLiveSendTaskLocked(generation);
                // The number is taken and the bytes are removed under the same lock, so no audio
                // goes out twice or under two numbers.
                const auto sequence = static_cast<std::uint64_t>(state.nextSequence++);
                frame = realtime::audioFrame(sequence, static_cast<std::uint32_t>(stream->session.frameMS),
                                             std::string_view(state.pendingPCM).substr(0, bytes));
                state.pendingPCM.erase(0, bytes);
            }
        }
        try {
            // An empty frame means the window was full, as the case of too little audio has
            // already returned.
            if (frame.empty()) {
                const std::int64_t raised = awaitAck(*stream->webSocket, acked);
                std::lock_guard lock(mutex_);
                // The stream may have been dropped or replaced during the unlocked wait, so it is
                // checked again. Taking the maximum keeps the acknowledged number from going
                // backwards.
                if (liveStream_ && liveStream_->ref->generation == generation)
                    liveStream_->ackedSequence = std::max(liveStream_->ackedSequence, raised);
            } else {
                stream->webSocket->send(frame, false, idleDeadline());
            }
        } catch (...) {
            // recordLiveStreamError takes mutex_ itself, so it must run before the lock below.
            recordLiveStreamError(std::current_exception(), *stream);
            std::lock_guard lock(mutex_);
            return clearLiveSendTaskLocked(generation);
        }
    }
}

// Hands a failure from the background sender to the caller's side: the stored exception stops
// further appends and sending, and finalisation rethrows it. Logging happens after the lock is
// released.
void RealtimeDictationV2Client::recordLiveStreamError(std::exception_ptr error,
                                                      const StreamRef& stream) noexcept {
    {
        std::lock_guard lock(mutex_);
        if (liveStream_ && liveStream_->ref->generation == stream.generation) {
            // The first failure wins; later ones are neither kept nor logged.
            if (liveStream_->streamError) return;
            liveStream_->streamError = error;
        }
        // A stream already gone or replaced keeps nothing: its failure is only logged.
    }
    logStreamFailure(error, stream);
}

// Sends what is left as one last frame, with its duration worked out from its size. One frame is
// enough because the sender stops normally only when less than a full frame remains. With nothing
// left it returns without sending.
void RealtimeDictationV2Client::flushLiveTail(std::uint64_t generation) {
    for (;;) {
        std::shared_ptr<const StreamRef> stream;
        std::int64_t acked = 0;
        std::string frame;
        {
            std::lock_guard lock(mutex_);
            // A stored error is looked for first, so the caller gets the real cause; a stream
            // cancelled or replaced meanwhile gives invalidResponse.
            if (liveStream_ && liveStream_->ref->generation == generation && liveStream_->streamError)
                std::rethrow_exception(liveStream_->streamError);
            if (!liveStream_ || liveStream_->ref->generation != generation)
                throw ProxyError::invalidResponse();
            LiveStreamState& state = *liveStream_;
            if (state.pendingPCM.empty()) return;
            stream = state.ref;
            acked = state.ackedSequence;
            if (state.nextSequence - 1 - state.ackedSequence < realtime::kWindow) {
                const auto sequence = static_cast<std::uint64_t>(state.nextSequence++);
                frame = realtime::audioFrame(
                    sequence, realtime::frameDuration(state.pendingPCM.size(), stream->session.frameMS),
                    state.pendingPCM);
                state.pendingPCM.clear();
            }
        }
        // With a full window nothing was taken from pendingPCM, so after the acknowledgement the
        // next pass tries the same audio again.
        if (frame.empty()) {
            const std::int64_t raised = awaitAck(*stream->webSocket, acked);
            std::lock_guard lock(mutex_);
            if (!liveStream_ || liveStream_->ref->generation != generation)
                throw ProxyError::invalidResponse();
            liveStream_->ackedSequence = std::max(liveStream_->ackedSequence, raised);
        } else {
            stream->webSocket->send(frame, false, idleDeadline());
        }
    }
}

// Runs after the tail is sent, when nextSequence no longer grows. With frames 1 to 7 sent,
// nextSequence is 8 and the loop ends once 7 is acknowledged; if no frame was sent, the target is
// 0.
void RealtimeDictationV2Client::waitForAllAcks(std::uint64_t generation) {
    for (;;) {
        std::shared_ptr<const StreamRef> stream;
        std::int64_t acked = 0;
        {
            std::lock_guard lock(mutex_);
            if (liveStream_ && liveStream_->ref->generation == generation && liveStream_->streamError)
                std::rethrow_exception(liveStream_->streamError);
            if (!liveStream_ || liveStream_->ref->generation != generation)
                throw ProxyError::invalidResponse();
            if (liveStream_->ackedSequence >= liveStream_->nextSequence - 1) return;
            stream = liveStream_->ref;
            acked = liveStream_->ackedSequence;
        }
        const std::int64_t raised = awaitAck(*stream->webSocket, acked);
        std::lock_guard lock(mutex_);
        // A stream that vanished during the wait is not reported here; the next pass finds it gone
        // and throws.
        if (liveStream_ && liveStream_->ref->generation == generation)
            liveStream_->ackedSequence = std::max(liveStream_->ackedSequence, raised);
    }
}

// Closes the stream to new audio, lets the sender finish, sends the tail, waits for every
// acknowledgement and only then asks for the transcripts. The order matters, since the flush must
// follow the last audio frame. Success and failure from there on both end in tearDownLiveStream.
RealtimeDictationV2Result RealtimeDictationV2Client::finalizeLiveSession(
    const RealtimeDictationV2EventHandler& onEvent) {
    std::shared_ptr<const StreamRef> stream;
    std::shared_future<void> sender;
    {
        std::lock_guard lock(mutex_);
        if (!liveStream_) throw ProxyError::invalidResponse();
        stream = liveStream_->ref;
        // From here on only this call uses the socket: later appends are dropped.
        liveStream_->finalizing = true;
        if (liveSendTask_ && liveSendTask_->generation == stream->generation)
            sender = liveSendTask_->finished;
    }
    // The wait must be outside the lock, because the sender needs mutex_ to finish. It also
    // ensures that the sender no longer uses the socket when this call starts to.
    if (sender.valid()) sender.wait();

    const std::uint64_t generation = stream->generation;
    std::int64_t framesAcked = 0;
    try {
        {
            std::lock_guard lock(mutex_);
            // The sender's failure was logged when it was recorded, so this path rethrows it
            // without logging it again.
            if (liveStream_ && liveStream_->ref->generation == generation && liveStream_->streamError)
                std::rethrow_exception(liveStream_->streamError);
        }
        flushLiveTail(generation);
        waitForAllAcks(generation);
        std::lock_guard lock(mutex_);
        if (!liveStream_ || liveStream_->ref->generation != generation) throw ProxyError::invalidResponse();
        framesAcked = liveStream_->nextSequence - 1;
    } catch (...) {
        tearDownLiveStream(*stream);
        throw;
    }
    logInfo("realtimeV2.stream.uploaded",
            {{"sessionId", PipelineLogValue::string(stream->session.sessionID)},
             {"framesAcked", PipelineLogValue::integer(framesAcked)}},
            "finalizeLiveSession(onEvent:)");
    try {
        RealtimeDictationV2Result result = awaitFinalizedResult(stream->session, *stream->webSocket, onEvent);
        // The end message has to go before the teardown, which closes the socket.
        sendSessionEnd(*stream->webSocket);
        tearDownLiveStream(*stream);
        return result;
    } catch (...) {
        logStreamFailure(std::current_exception(), *stream);
        tearDownLiveStream(*stream);
        throw;
    }
}

// Clears the shared state only where it still belongs to this stream, but closes this stream's
// socket in either case. The caller's own pointer keeps the stream alive after liveStream_ is
// reset.
void RealtimeDictationV2Client::tearDownLiveStream(const StreamRef& stream) noexcept {
    {
        std::lock_guard lock(mutex_);
        if (liveSendTask_ && liveSendTask_->generation == stream.generation) {
            liveSendTask_->handle.cancel();
            liveSendTask_.reset();
        }
        if (liveStream_ && liveStream_->ref->generation == stream.generation) liveStream_.reset();
    }
    stream.webSocket->close(1000);
}

// Drops whatever stream is current, without a generation check. The reference is copied out so
// that the socket is closed after the lock is released. A finalisation still sending its tail or
// waiting for acknowledgements then finds its stream gone.
void RealtimeDictationV2Client::cancelLiveSession() noexcept {
    std::shared_ptr<const StreamRef> stream;
    {
        std::lock_guard lock(mutex_);
        if (liveSendTask_) liveSendTask_->handle.cancel();
        liveSendTask_.reset();
        if (liveStream_) stream = liveStream_->ref;
        liveStream_.reset();
    }
    // Closing also ends a send or an acknowledgement wait of the sender still under way.
    if (stream) stream->webSocket->close(1001);
}

}  // namespace parlendo
