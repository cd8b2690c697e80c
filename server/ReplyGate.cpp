/*
 * Lets a reply and its release come in either order: whichever happens second sends the reply.
 * responderFor wraps a matching request's responder so that its reply goes to park, which stores
 * it or, after an earlier release, passes it straight on. Responders run outside the gate's lock,
 * so they may call back into the gate without deadlock.
 */
#include "server/ReplyGate.h"

#include "server/Endpoint.h"

namespace parlendo::standin {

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
        // Taking both out under the lock means a second release finds nothing and sends nothing.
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

std::shared_ptr<ReplyGate> ReplyGates::holdNext(std::string route) {
    auto gate = std::make_shared<ReplyGate>();
    std::lock_guard lock(mutex_);
    pending_.emplace_back(std::move(route), gate);
    return gate;
}

ReplyGate::Responder ReplyGates::responderFor(std::string_view method, std::string_view path,
                                              ReplyGate::Responder respond) {
    std::shared_ptr<ReplyGate> gate;
    {
        std::lock_guard lock(mutex_);
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            // Gates are tried in the order they were requested, and a match leaves the list, so
            // two holds on one route catch two successive requests.
            if (!routeMatches(it->first, method, path)) continue;
            gate = it->second;
            used_.push_back(gate);
            pending_.erase(it);
            break;
        }
    }
    if (!gate) return respond;
    return
        [gate, respond = std::move(respond)](ScriptedReply reply) { gate->park(std::move(reply), respond); };
}

void ReplyGates::dropHeld() {
    std::lock_guard lock(mutex_);
    // The gates' lock is taken before each gate's own; keep that order.
    for (const auto& gate : used_) gate->drop();
    used_.clear();
    pending_.clear();
}

}  // namespace parlendo::standin
