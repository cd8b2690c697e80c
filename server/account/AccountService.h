#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/StandinServer.h"
#include "server/account/AccountRequests.h"
#include "server/account/AccountStore.h"

namespace parlendo::standin {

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
    using PopQueued = std::function<std::optional<ScriptedReply>()>;
    using UserResolver = std::function<std::optional<std::string>(std::string_view token)>;

    AccountService(std::shared_ptr<StateFile> stateFile, UserResolver resolver);

    static bool addresses(std::string_view path);
    ScriptedReply handle(const RecordedRequest& request, const PopQueued& popQueued);

  private:
    ScriptedReply carryOut(const AccountMatch& match, const std::string& user, json::Json body);

    AccountStore store_;
    UserResolver resolver_;
};

}  // namespace parlendo::standin
