/*
 * Carries out the commands under its path prefix for a test in another process. Two of them queue
 * a reply through the callback, two set a flag that the server asks for with isDown(), and one
 * returns the replies that the server reported through recordReply(). The flag and the list share
 * a mutex.
 */
#include "server/TestControl.h"

#include <fmt/format.h>

#include "server/JsonReply.h"

namespace parlendo::standin {

namespace {

constexpr std::string_view kPrefix = "/standin/";

}  // namespace

TestControl::TestControl(Enqueue enqueue) : enqueue_(std::move(enqueue)) {}

bool TestControl::handles(std::string_view path) {
    return path.starts_with(kPrefix);
}

ScriptedReply TestControl::handle(const RecordedRequest& request, std::string_view path) {
    // Relies on the caller having checked handles(), as the prefix is cut off unseen:
    // "/standin/down" leaves "down".
    const std::string_view action = path.substr(kPrefix.size());
    const bool post = request.method == "POST";
    if (post && action == "fail-next-session") {
        // Posting this twice queues two failures, for the next two sessions.
        enqueue_("POST /v1/dictation/start",
                 errorReply(503, "The dictation session service is unavailable (test control)"));
    } else if (post && action == "stall-next-session") {
        enqueue_("POST /v1/dictation/start", ScriptedReply{.stall = true});
    } else if (post && (action == "down" || action == "up")) {
        std::lock_guard lock(mutex_);
        down_ = action == "down";
    } else if (request.method == "GET" && action == "replies") {
        std::lock_guard lock(mutex_);
        return jsonReply(200, replies_);
    } else {
        // A known action with the wrong method ends here too, such as GET on "down".
        return errorReply(404, fmt::format("no test control {} {}", request.method, path));
    }
    return jsonReply(200, json::Json::object());
}

bool TestControl::isDown() const {
    std::lock_guard lock(mutex_);
    return down_;
}

void TestControl::recordReply(const std::string& method, const std::string& target,
                              const ScriptedReply& reply) {
    // Only replies that reached the client as HTTP; a cut connection has nothing to compare.
    if (reply.dropConnection || reply.stall || reply.raw) return;
    std::lock_guard lock(mutex_);
    // The body is kept as a string, not parsed, so replies that are not JSON fit as well.
    replies_.push_back(
        json::Json{{"method", method}, {"target", target}, {"status", reply.status}, {"body", reply.body}});
}

}  // namespace parlendo::standin
