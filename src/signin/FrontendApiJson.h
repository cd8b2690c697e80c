#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signin/AuthTypes.h"
#include "support/Json.h"

// Readers of the sign-in service's JSON replies. Members this program does not use are ignored;
// a reply missing what it needs throws ClerkClientError(invalidResponse).
namespace parlendo::frontend_api {

struct ClientSession {
    std::string id;
    std::string status;
    std::optional<AuthUser> user;
};

struct ClientSnapshot {
    std::string id;
    std::vector<ClientSession> sessions;
    std::optional<std::string> lastActiveSessionId;
    // The active session: the last active one when it is still active, else the first active one.
    const ClientSession* activeSession() const;
};

AuthEnvironment parseEnvironment(const json::Json& value);
ClientSnapshot parseClient(const json::Json& value);
AuthUser parseUser(const json::Json& value);
SignInAttempt parseSignIn(const json::Json& value);
SignUpAttempt parseSignUp(const json::Json& value);
// The e-mail address identifier a sign-in offers the "email_code" factor for.
std::optional<std::string> emailCodeAddressId(const json::Json& signIn);

// The error an error reply stands for: the first error's long message, else its message, else a
// generic text with the status.
[[noreturn]] void throwErrorReply(long status, std::string_view body);

// The "exp" claim of a JWT (seconds since 1970), without checking its signature.
std::optional<double> jwtExpiry(std::string_view jwt);

// application/x-www-form-urlencoded.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);
// The decoded value of a query parameter of a URL.
std::optional<std::string> queryParameter(std::string_view url, std::string_view name);

}  // namespace parlendo::frontend_api
