#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/StandinServer.h"

namespace parlendo::standin {

// A reply the test holds back: the request is carried out when it arrives, and its reply is sent
// only once the test releases it (at once when released earlier). Stopping the server drops it.
class ReplyGate {
  public:
    using Responder = std::function<void(ScriptedReply)>;

    bool arrived() const;
    // Blocks until the request has arrived; false when the limit passes first (a hung test).
    bool waitForArrival(std::chrono::milliseconds limit);
    void release();

  private:
    friend class ReplyGates;
    void park(ScriptedReply reply, Responder respond);
    void drop();

    mutable std::mutex mutex_;
    std::condition_variable arrival_;
    bool arrived_ = false;
    bool released_ = false;
    std::optional<ScriptedReply> reply_;
    Responder respond_;
};

// The gates a test has asked for, each waiting for the next request on its route.
class ReplyGates {
  public:
    // The next request on the route ("METHOD /path", "*" standing for one segment) is held.
    std::shared_ptr<ReplyGate> holdNext(std::string route);
    // The responder for a request: respond itself, or one that parks the reply in the gate the
    // request is the first to match.
    ReplyGate::Responder responderFor(std::string_view method, std::string_view path,
                                      ReplyGate::Responder respond);
    // Drops every held reply unsent; for the server's stop.
    void dropHeld();

  private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::shared_ptr<ReplyGate>>> pending_;
    std::vector<std::shared_ptr<ReplyGate>> used_;
};

}  // namespace parlendo::standin
