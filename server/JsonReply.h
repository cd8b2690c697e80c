#pragma once

#include <string_view>

#include "server/StandinServer.h"
#include "support/Json.h"

namespace parlendo::standin {

// A reply carrying the compact JSON text of the value.
ScriptedReply jsonReply(int status, const json::Json& value);
// A reply {"error":"<message>"}; a message that is not valid UTF-8 is sent with replacements.
ScriptedReply errorReply(int status, std::string_view message);

}  // namespace parlendo::standin
