/*
 * Answers account requests by passing each through a fixed chain: shape checks, token, user,
 * queued reply, and last the store. handle runs the chain and turns a rejection into an error
 * reply, while carryOut maps the endpoint to one store call and its status. The store is reached
 * only after the earlier steps pass, so carryOut relies on a checked body.
 */
#include "server/account/AccountService.h"

#include <chrono>

#include "server/Endpoint.h"
#include "server/JsonReply.h"
#include "server/RequestValidator.h"
#include "server/account/AccountRequests.h"
#include "support/Date.h"

namespace parlendo::standin {
namespace {

// "yyyy-MM-ddTHH:mm:ss.SSSZ": the clients read times with and without a fraction.
std::string nowIso8601() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    const std::string whole = iso8601WholeSeconds(Date::fromUnix(static_cast<double>(millis / 1000)));
    // The first 19 characters drop the final Z. Adding 1000 and cutting the leading 1 pads the
    // milliseconds to three digits: 7 becomes 1007 and then "007".
    return whole.substr(0, 19) + "." + std::to_string(1000 + millis % 1000).substr(1) + "Z";
}

ScriptedReply unauthorized() {
    return jsonReply(401, json::Json{{"error", "unauthorized"},
                                     {"code", "auth_required"},
                                     {"message", "A valid Clerk session is required"}});
}

}  // namespace

AccountService::AccountService(std::shared_ptr<StateFile> stateFile, UserResolver resolver)
    : store_(std::move(stateFile)), resolver_(std::move(resolver)) {}

bool AccountService::addresses(std::string_view path) {
    return matchAccountEndpoint(path).has_value();
}

ScriptedReply AccountService::handle(const RecordedRequest& request, const PopQueued& popQueued) {
    // The match is dereferenced unchecked, so callers must pass only requests whose path
    // addresses() accepts.
    const AccountMatch match = *matchAccountEndpoint(targetPath(request.target));
    ScriptedReply reply;
    try {
        json::Json body = checkAccountRequest(match, request);
        const std::optional<std::string> token = bearerToken(request);
        // No user results either from a missing token or from a resolver that does not know it;
        // both lead to the 401 below.
        const std::optional<std::string> user = !token ? std::nullopt : resolver_ ? resolver_(*token) : token;
        if (!user) {
            // The queue is popped only once the user is known, so a rejected or unauthenticated
            // request does not use up a queued reply.
            reply = unauthorized();
        } else if (std::optional<ScriptedReply> queued = popQueued()) {
            // A queued reply stands in for the service's own answer, which is then not carried out.
            reply = std::move(*queued);
        } else {
            reply = carryOut(match, *user, std::move(body));
        }
    } catch (const RequestRejected& rejected) {
        reply = errorReply(rejected.status(), rejected.what());
        // The Allow header names the one method that would have been accepted at this path.
        if (rejected.status() == 405)
            reply.headers.emplace_back("Allow", std::string(accountMethod(match.endpoint)));
    }
    return reply;
}

ScriptedReply AccountService::carryOut(const AccountMatch& match, const std::string& user, json::Json body) {
    switch (match.endpoint) {
        case AccountEndpoint::bootstrap:
            return jsonReply(200, store_.bootstrap(user));
        case AccountEndpoint::settings:
            return jsonReply(200, store_.updateSettings(user, std::move(body), nowIso8601()));
        case AccountEndpoint::customWords:
            // The body check has already required "words", so the lookup finds a member and does
            // not add one.
            return jsonReply(200, store_.replaceCustomWords(user, std::move(body["words"])));
        case AccountEndpoint::history:
            return jsonReply(201, store_.upsertHistoryEntry(user, std::move(body)));
        case AccountEndpoint::historyEntry:
            // The result, which tells whether an entry was there, is ignored; repeating a delete
            // therefore gives the same reply.
            store_.deleteHistoryEntry(user, match.entryId);
            return ScriptedReply{.status = 204};
    }
    return errorReply(500, "unknown account endpoint");
}

}  // namespace parlendo::standin
