#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/RequestValidator.h"
#include "server/StandinServer.h"
#include "support/Json.h"

namespace parlendo::standin {

enum class AccountEndpoint { bootstrap, settings, customWords, history, historyEntry };

struct AccountMatch {
    AccountEndpoint endpoint;
    std::string entryId;  // historyEntry: percent-decoded
};

// The account endpoint a path addresses, after an optional base path of non-empty segments:
// /v1/account/bootstrap, /v1/account/settings, /v1/account/custom-words, /v1/account/history and
// /v1/account/history/<id>. A malformed escape in the id matches nothing.
std::optional<AccountMatch> matchAccountEndpoint(std::string_view path);

// The one method each endpoint takes.
std::string_view accountMethod(AccountEndpoint endpoint);

// Checks the method (405), the headers every client request carries ("X-Device-Token",
// "X-App-Platform" "ios", "X-App-Bundle-ID", a well-formed "Authorization" when present, and
// "Content-Type" application/json exactly when there is a body) and the body's shape (400). The
// body, parsed, is returned; GET and DELETE give null. Throws RequestRejected.
json::Json checkAccountRequest(const AccountMatch& match, const RecordedRequest& request);

// The bearer token of the request, or nothing (missing header or empty token).
std::optional<std::string> bearerToken(const RecordedRequest& request);

}  // namespace parlendo::standin
