#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/StandinServer.h"
#include "support/Json.h"

namespace parlendo::standin {

// Controls for a test that drives the stand-in from another process (the server listens on
// 127.0.0.1 only). Served only when Options::testControl is set:
//   POST /standin/fail-next-session  the next "POST /v1/dictation/start" is answered 503, so the
//                                    client takes its fallback path
//   POST /standin/stall-next-session  the next "POST /v1/dictation/start" is never answered, as a
//                                    server that hangs: the dictation stays in its transcription
//   POST /standin/down               the dictation routes and the account routes (the maker's
//                                    server) close every connection without a reply, as a dead
//                                    server behind a proxy would; the sign-in service stays up
//   POST /standin/up                 ends that
//   GET  /standin/replies            [{"method","target","status","body"}]: every reply given to a
//                                    dictation route so far, in order
class TestControl {
  public:
    using Enqueue = std::function<void(std::string route, ScriptedReply reply)>;

    explicit TestControl(Enqueue enqueue);

    static bool handles(std::string_view path);
    ScriptedReply handle(const RecordedRequest& request, std::string_view path);

    bool isDown() const;
    void recordReply(const std::string& method, const std::string& target, const ScriptedReply& reply);

  private:
    const Enqueue enqueue_;
    mutable std::mutex mutex_;  // guards the fields below
    bool down_ = false;
    json::Json replies_ = json::Json::array();
};

}  // namespace parlendo::standin
