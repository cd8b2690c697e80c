#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/StandinServer.h"
#include "server/account/AccountRequests.h"
#include "server/account/AccountStore.h"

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
    friend class AccountService;
    void park(ScriptedReply reply, Responder respond);
    void drop();

    mutable std::mutex mutex_;
    std::condition_variable arrival_;
    bool arrived_ = false;
    bool released_ = false;
    std::optional<ScriptedReply> reply_;
    Responder respond_;
};

// The account routes of the stand-in (GET /v1/account/bootstrap, PUT /v1/account/settings,
// PUT /v1/account/custom-words, POST /v1/account/history, DELETE /v1/account/history/<id>), on
// the same port and base path as the dictation routes, with the state of each user in an
// AccountStore. A request must pass the header and body checks (400, 405) and carry a bearer
// session token (401 otherwise); the resolver names the token's user, and without one every
// non-empty token is a user of its own. Then a reply queued for the route is used when there is
// one; otherwise the request is carried out: 200 with the bootstrap, the stored settings or the
// word list, 201 with the stored entry, 204 for a delete (also of an entry the account lacks).
class AccountService {
  public:
    using Responder = ReplyGate::Responder;
    using PopQueued = std::function<std::optional<ScriptedReply>()>;
    using UserResolver = std::function<std::optional<std::string>(std::string_view token)>;

    AccountService(std::shared_ptr<StateFile> stateFile, UserResolver resolver);

    static bool addresses(std::string_view path);
    // Answers through respond, at once unless a gate holds the reply.
    void handle(const RecordedRequest& request, const PopQueued& popQueued, Responder respond);

    // The next request on the route ("METHOD /path", "*" standing for one segment) is held.
    std::shared_ptr<ReplyGate> holdNext(std::string route);
    // Drops every held reply unsent; for the server's stop.
    void dropHeld();

  private:
    ScriptedReply carryOut(const AccountMatch& match, const std::string& user, json::Json body);
    void send(const RecordedRequest& request, ScriptedReply reply, Responder respond);

    AccountStore store_;
    UserResolver resolver_;
    std::mutex mutex_;  // guards the two fields below
    std::vector<std::pair<std::string, std::shared_ptr<ReplyGate>>> pendingGates_;
    std::vector<std::shared_ptr<ReplyGate>> usedGates_;
};

}  // namespace parlendo::standin
