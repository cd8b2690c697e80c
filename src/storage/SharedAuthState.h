#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/Date.h"
#include "support/Json.h"

namespace parlendo {

// The system's own record of who is signed in, mirrored from the authentication client.
//
// Two different questions are asked of it, and they have two names here:
// - hasUserId(): a user identifier is stored, whatever isEnabled says. The account cache accepts
//   only a cached account of that user, and hasSignedInUser() answers with it.
// - isSignedIn(): authentication is in force and a user identifier is stored. This is what the
//   server clients mean before they attach a session token, and what the recording gate needs.
struct SharedAuthState {
    bool isEnabled = false;
    std::optional<std::string> userId;
    Date updatedAt = Date::distantPast();

    // The signed-out default: not enabled, no user, the distant past.
    SharedAuthState() = default;
    // The user identifier is trimmed of white space and line breaks; empty means none.
    SharedAuthState(bool isEnabled, std::optional<std::string_view> userId, Date updatedAt);

    bool hasUserId() const { return userId.has_value(); }
    bool isSignedIn() const { return isEnabled && userId.has_value(); }

    // {"isEnabled":…,"userId":…,"updatedAt":…}; "userId" left out when absent. Decoding needs
    // "isEnabled" (a Boolean) and "updatedAt" (a number), accepts a missing or null "userId", keeps
    // the identifier exactly as found and throws DecodingError otherwise.
    json::Json toJson() const;
    static SharedAuthState fromJson(const json::Json& value);

    bool operator==(const SharedAuthState&) const = default;
};

}  // namespace parlendo
