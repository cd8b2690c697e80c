#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/Endpoint.h"
#include "server/RequestValidator.h"
#include "server/SpeechRecognizer.h"
#include "server/StandinServer.h"
#include "server/TranscriptPolisher.h"
#include "support/Bytes.h"
#include "support/TaskRunner.h"

namespace parlendo::standin {

// The local mode's answers to checked requests: real transcription of the uploaded WAV and
// polishing by rule, with dictation sessions kept in memory.
//
// Replies beyond the success shapes: 400 for audio that is not a 16 kHz mono 16-bit WAV, 415 for
// another MIME type, 404 for an unknown session, 409 for a polish before the finalize, 422
// {"error":"no_speech",...} when nothing was recognised (or the text to format is blank). Realtime
// sessions are the realtime streams' (server/realtime/).
class LocalDictation {
  public:
    using Responder = std::function<void(ScriptedReply)>;

    // keepAudioFolder: where every WAV received is also written, when given.
    explicit LocalDictation(std::shared_ptr<SpeechRecognizer> recognizer,
                            std::optional<std::filesystem::path> keepAudioFolder = std::nullopt);
    ~LocalDictation();

    // Answers through respond: at once, or from a worker thread when audio must be recognised.
    void handle(Endpoint endpoint, CheckedRequest request, Responder respond);
    // Stops running recognitions and waits for them; later audio requests get no answer.
    void shutdown();

  private:
    struct Session {
        std::optional<std::string> transcript;  // set by the finalize
    };
    struct Heard {
        std::string transcript;
        double seconds = 0;
    };

    ScriptedReply startSession(const CheckedRequest& request);
    ScriptedReply polishSession(const CheckedRequest& request);
    ScriptedReply format(const CheckedRequest& request) const;
    // Runs work on a worker thread and answers with its reply.
    void answerLater(Responder respond, std::function<ScriptedReply(std::stop_token)> work);
    ScriptedReply recognizeAndReply(Endpoint endpoint, const CheckedRequest& request, std::stop_token stop);
    Heard hear(const json::Json& body, std::stop_token stop) const;
    void keep(const Bytes& wav) const;

    std::shared_ptr<SpeechRecognizer> recognizer_;
    const std::optional<std::filesystem::path> keepAudioFolder_;
    mutable std::atomic<int> keptCount_ = 0;
    TranscriptPolisher polisher_;
    std::mutex mutex_;  // guards sessions_
    std::map<std::string, Session> sessions_;
    TaskRunner workers_;  // last: joined before the fields above go
};

}  // namespace parlendo::standin
