#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/RequestValidator.h"
#include "server/SpeechRecognizer.h"
#include "server/StandinServer.h"
#include "server/TranscriptPolisher.h"
#include "server/realtime/RealtimeScript.h"
#include "support/TaskRunner.h"

namespace parlendo::standin {

struct StreamUpgrade;

// The realtime sessions of the stand-in: the start route's answer and the WebSocket streams at
// "/v2/dictation/stream/<session id>". Streams run on the HTTP server's thread; recognition runs
// on workers of its own.
class RealtimeStreams {
  public:
    using Log = std::function<void(LogLevel, std::string_view)>;

    // recognizer: local mode only (scripted mode answers fixed texts).
    RealtimeStreams(Mode mode, std::uint16_t port, std::shared_ptr<SpeechRecognizer> recognizer, Log log);
    ~RealtimeStreams();

    // {"sessionId","streamUrl","resumeToken","transport":{"frameMs":100}}, the session remembered
    // with its format for the stream.
    ScriptedReply start(const CheckedRequest& request);
    // Takes over a connection that asked for a WebSocket.
    void accept(std::shared_ptr<StreamUpgrade> upgrade);

    void setScript(RealtimeScript script);
    std::vector<RealtimeStreamRecord> records() const;
    // Waits until at least count streams have ended, at most the timeout; returns every record.
    std::vector<RealtimeStreamRecord> awaitEnded(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until the newest stream has received at least count frames, at most the timeout;
    // returns how many it has. Copies nothing, so it can be waited on while a long stream runs.
    std::size_t awaitFrames(std::size_t count, std::chrono::milliseconds timeout) const;
    // Stops running recognitions and waits for them.
    void shutdown();

    // For the streams.
    struct Session {
        std::string resumeToken;
        std::string format;
    };
    std::optional<Session> session(const std::string& id) const;
    RealtimeScript script() const;
    std::size_t beginRecord(RecordedRequest upgrade);
    void updateRecord(std::size_t index, const std::function<void(RealtimeStreamRecord&)>& change);
    // The raw and polished transcript of the samples, computed on a worker and handed to done there.
    void transcribe(std::vector<std::int16_t> samples, std::string format,
                    std::function<void(std::optional<std::pair<std::string, std::string>>)> done);
    bool local() const { return mode_ == Mode::local; }
    void log(LogLevel level, std::string_view line) const;

  private:
    Mode mode_;
    std::uint16_t port_;
    std::shared_ptr<SpeechRecognizer> recognizer_;
    TranscriptPolisher polisher_;
    Log log_;

    mutable std::mutex mutex_;  // guards the fields below
    mutable std::condition_variable changed_;
    int started_ = 0;
    std::map<std::string, Session> sessions_;
    RealtimeScript script_;
    std::vector<RealtimeStreamRecord> records_;

    TaskRunner workers_;  // last: joined before the fields above go
};

}  // namespace parlendo::standin
