#include "server/JsonReply.h"

namespace parlendo::standin {

ScriptedReply jsonReply(int status, const json::Json& value) {
    ScriptedReply reply;
    reply.status = status;
    // Every value built here is encodable; dump with replacements as a last resort.
    reply.body = json::encode(value).value_or(
        value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return reply;
}

ScriptedReply errorReply(int status, std::string_view message) {
    return jsonReply(status, json::Json{{"error", std::string(message)}});
}

}  // namespace parlendo::standin
