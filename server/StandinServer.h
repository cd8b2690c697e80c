#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Error.h"

// A stand-in for the dictation server, bound to 127.0.0.1 only.
//
// Endpoints (each POST; a base path may precede them, as when the server is mounted under a
// prefix): /v1/transcribe, /v1/format, /v1/transcribe-and-format, /v1/dictation/start,
// /v1/dictation/<session id>/finalize, /v1/dictation/<session id>/polish, /v2/dictation/start.
//
// Every request is recorded. A request to one of them is checked first: the method (405 unless
// POST), the headers ("Content-Type" application/json, a non-blank "X-Device-Token",
// "X-App-Platform" and "X-App-Bundle-ID"; "Authorization" when present must be "Bearer <token>";
// "X-Parlendo-Preview" only on /v2/dictation/start and only as "realtime-v2") and the JSON body
// (required fields, types, structures, strict base64, custom words with upper-case UUID ids, no
// unknown or null fields). A request that fails is answered 400 with {"error":"<what is wrong>"}
// and uses no queued reply. Any other path is answered 404 unless a reply is queued for it.
//
// A valid request is answered with the next reply queued for its route (in either mode). When none
// is queued, scripted mode answers with these defaults:
//   /v1/transcribe              {"text":"stand-in transcript","language":"en"}
//   /v1/format                  {"text":<the transcript, or "stand-in formatted text" when it is
//                               blank>,"rawText":<the transcript>}
//   /v1/transcribe-and-format   {"text":"Stand-in formatted transcript.","rawText":"stand-in transcript"}
//   /v1/dictation/start         {"sessionId":"standin-session-<n>","status":"started","structure":<sent>}
//   .../<id>/finalize           {"sessionId":<id, percent-decoded>,"status":"transcribed",
//                               "text":"stand-in transcript","language":"en"}
//   .../<id>/polish             {"sessionId":<id>,"status":"polished","text":"Stand-in polished text.",
//                               "rawText":"stand-in transcript"}
//   /v2/dictation/start         {"sessionId":"standin-realtime-<n>","streamUrl":"ws://127.0.0.1:<port>
//                               /v2/dictation/stream/standin-realtime-<n>","resumeToken":
//                               "standin-resume-<n>","transport":{"frameMs":100}} (in local mode too)
// (<n> counts from 1 per server and kind.)
//
// The stream URL serves the realtime WebSocket (server/realtime/): it acknowledges every frame and
// answers the flush with the raw and the polished transcript, of the received audio in local mode;
// scripted mode follows the script given with scriptRealtime() and records every stream.
//
// Requests to the sign-in service's routes (/v1/environment, /v1/client...) go to its stand-in,
// after any reply queued for them.
//
// The account routes (server/account/AccountService.h) are served on the same port and base path,
// statefully in both modes, with queued replies taking the place of the service's own answer.
//
// Local mode transcribes the uploaded WAV (16 kHz, 16-bit, mono) with PocketSphinx and polishes
// the transcript by rule for the structure; it keeps dictation sessions in memory.
namespace parlendo::standin {

struct ScriptedReply {
    int status = 200;
    // Members without a default value are value-initialised so that designated initializers may
    // leave them out under -Wextra.
    std::string body{};                                          // sent as is
    std::vector<std::pair<std::string, std::string>> headers{};  // Content-Type defaults to application/json
    // Before the reply is sent, the connection dropped or the stall begins.
    std::chrono::milliseconds delay{0};
    bool stall = false;           // never reply; keep the connection open until stop()
    bool dropConnection = false;  // close the socket without a reply
    // Instead of an HTTP reply: these bytes as they are, then the connection closed.
    std::optional<std::string> raw{};
    // Status and headers, then a chunked body that repeats `body` without end, as fast as the
    // client reads, until it closes the connection.
    bool endless = false;
};

struct RecordedRequest {
    std::string method;
    std::string target;                          // as received, percent-encoding kept
    std::map<std::string, std::string> headers;  // names lower-cased; repeated headers joined by ", "
    std::string body;
    std::chrono::steady_clock::time_point received{};  // when its last byte was read
};

enum class Mode { scripted, local };

enum class LogLevel { error, info, debug };

class SpeechRecognizer;
class ReplyGate;

namespace signin {
class SigninService;
}
struct RealtimeScript;
struct RealtimeStreamRecord;

struct Options {
    std::uint16_t port = 0;  // 0: any free port
    LogLevel logLevel = LogLevel::error;
    // Receives one line per logged event, from the server's threads. Nothing is logged when empty.
    std::function<void(std::string_view line)> log{};
    // Local mode only; PocketSphinx with the installed en-us models when empty.
    std::shared_ptr<SpeechRecognizer> recognizer{};
    // Where the accounts and the sign-in service's users, devices and sessions are kept between
    // runs; in memory only when absent.
    std::optional<std::filesystem::path> accountStateFile{};
    // The user a bearer session token belongs to, nothing for a token not issued here; when
    // empty, local mode asks its sign-in service and scripted mode accepts every non-empty token
    // as a user of its own.
    std::function<std::optional<std::string>(std::string_view token)> accountUser{};
    // Serves the controls of server/TestControl.h, for tests that drive the stand-in from another
    // process.
    bool testControl = false;
    // Local mode: every dictation WAV received is also written here, as 0001.wav, 0002.wav, ...
    // in order of arrival, for a measurement that looks for a known signal in it.
    std::optional<std::filesystem::path> keepAudioFolder{};
};

// The server could not start (port taken, speech models missing).
class StandinError : public Error {
  public:
    explicit StandinError(std::string description) : Error("Standin", 1, std::move(description)) {}
};

class StandinServer {
  public:
    explicit StandinServer(Mode mode, std::uint16_t port = 0);  // binds 127.0.0.1 only, serves at once
    StandinServer(Mode mode, Options options);
    ~StandinServer();  // stops
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    std::uint16_t port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"

    // Queues a reply for a route "METHOD /path", where one path segment may be "*" (a session id):
    // "POST /v1/transcribe", "POST /v1/dictation/*/finalize". Replies are used first in, first out;
    // a route without "*" is preferred over one with it.
    void enqueue(std::string route, ScriptedReply reply);
    std::vector<RecordedRequest> requests() const;  // every request received, in order

    // The sign-in service's stand-in (see server/signin/SigninService.h), served on the same port.
    // In local mode the dictation routes answer 401 unless "Authorization" carries a session
    // token it issued.
    signin::SigninService& signin();

    // Holds back the reply to the next request on the route (as for enqueue) until the returned
    // gate is released; the request itself is carried out when it arrives.
    std::shared_ptr<ReplyGate> holdNextReply(std::string route);

    // Realtime streams opened from now on follow the script.
    void scriptRealtime(RealtimeScript script);
    std::vector<RealtimeStreamRecord> realtimeStreams() const;  // every stream, in order of opening
    // Waits until at least that many streams have ended (at most the timeout); returns them all.
    std::vector<RealtimeStreamRecord> awaitRealtimeStreams(
        std::size_t ended, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until the newest stream has received at least that many frames (at most the timeout);
    // returns how many it has.
    std::size_t awaitRealtimeFrames(std::size_t frames,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Closes every connection, stalled ones included, and stops serving. Returns promptly.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace parlendo::standin
