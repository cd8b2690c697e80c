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
    return whole.substr(0, 19) + "." + std::to_string(1000 + millis % 1000).substr(1) + "Z";
}

ScriptedReply unauthorized() {
    return jsonReply(401, json::Json{{"error", "unauthorized"},
                                     {"code", "auth_required"},
                                     {"message", "A valid Clerk session is required"}});
}

}  // namespace

bool ReplyGate::arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
}

bool ReplyGate::waitForArrival(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return arrival_.wait_for(lock, limit, [&] { return arrived_; });
}

void ReplyGate::release() {
    std::optional<ScriptedReply> reply;
    Responder respond;
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        reply = std::exchange(reply_, std::nullopt);
        respond = std::exchange(respond_, nullptr);
    }
    if (reply && respond) respond(std::move(*reply));
}

void ReplyGate::park(ScriptedReply reply, Responder respond) {
    bool sendNow = false;
    {
        std::lock_guard lock(mutex_);
        arrived_ = true;
        sendNow = released_;
        if (!sendNow) {
            reply_ = std::move(reply);
            respond_ = std::move(respond);
        }
    }
    arrival_.notify_all();
    if (sendNow) respond(std::move(reply));
}

void ReplyGate::drop() {
    std::lock_guard lock(mutex_);
    reply_.reset();
    respond_ = nullptr;
}

AccountService::AccountService(std::shared_ptr<StateFile> stateFile, UserResolver resolver)
    : store_(std::move(stateFile)), resolver_(std::move(resolver)) {}

bool AccountService::addresses(std::string_view path) {
    return matchAccountEndpoint(path).has_value();
}

void AccountService::handle(const RecordedRequest& request, const PopQueued& popQueued, Responder respond) {
    const AccountMatch match = *matchAccountEndpoint(targetPath(request.target));
    ScriptedReply reply;
    try {
        json::Json body = checkAccountRequest(match, request);
        const std::optional<std::string> token = bearerToken(request);
        const std::optional<std::string> user = !token ? std::nullopt : resolver_ ? resolver_(*token) : token;
        if (!user) {
            reply = unauthorized();
        } else if (std::optional<ScriptedReply> queued = popQueued()) {
            // A queued reply stands in for the service's own answer, which is then not carried out.
            reply = std::move(*queued);
        } else {
            reply = carryOut(match, *user, std::move(body));
        }
    } catch (const RequestRejected& rejected) {
        reply = errorReply(rejected.status(), rejected.what());
        if (rejected.status() == 405)
            reply.headers.emplace_back("Allow", std::string(accountMethod(match.endpoint)));
    }
    send(request, std::move(reply), std::move(respond));
}

ScriptedReply AccountService::carryOut(const AccountMatch& match, const std::string& user, json::Json body) {
    switch (match.endpoint) {
        case AccountEndpoint::bootstrap:
            return jsonReply(200, store_.bootstrap(user));
        case AccountEndpoint::settings:
            return jsonReply(200, store_.updateSettings(user, std::move(body), nowIso8601()));
        case AccountEndpoint::customWords:
            return jsonReply(200, store_.replaceCustomWords(user, std::move(body["words"])));
        case AccountEndpoint::history:
            return jsonReply(201, store_.upsertHistoryEntry(user, std::move(body)));
        case AccountEndpoint::historyEntry:
            store_.deleteHistoryEntry(user, match.entryId);
            return ScriptedReply{.status = 204};
    }
    return errorReply(500, "unknown account endpoint");
}

void AccountService::send(const RecordedRequest& request, ScriptedReply reply, Responder respond) {
    std::shared_ptr<ReplyGate> gate;
    {
        std::lock_guard lock(mutex_);
        const std::string path(targetPath(request.target));
        for (auto it = pendingGates_.begin(); it != pendingGates_.end(); ++it) {
            if (!routeMatches(it->first, request.method, path)) continue;
            gate = it->second;
            usedGates_.push_back(gate);
            pendingGates_.erase(it);
            break;
        }
    }
    if (!gate) return respond(std::move(reply));
    gate->park(std::move(reply), std::move(respond));
}

std::shared_ptr<ReplyGate> AccountService::holdNext(std::string route) {
    auto gate = std::make_shared<ReplyGate>();
    std::lock_guard lock(mutex_);
    pendingGates_.emplace_back(std::move(route), gate);
    return gate;
}

void AccountService::dropHeld() {
    std::lock_guard lock(mutex_);
    for (const auto& gate : usedGates_) gate->drop();
    usedGates_.clear();
    pendingGates_.clear();
}

}  // namespace parlendo::standin
