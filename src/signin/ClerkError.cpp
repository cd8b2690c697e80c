/*
 * Builds the two kinds of sign-in error on the common Error base: refusals by the service carry
 * its status and its shortened texts, while the client's own conditions carry a fixed sentence
 * chosen by their kind.
 */
#include "signin/ClerkError.h"

#include "support/Text.h"

namespace parlendo {
namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new Kind without a text. The empty string after it is reached only by a value outside the
// enumeration.
const char* describe(ClerkClientError::Kind kind) {
    switch (kind) {
        case ClerkClientError::Kind::notConfigured:
            return "Sign-in is not configured.";
        case ClerkClientError::Kind::invalidKey:
            return "The publishable key does not name a sign-in service.";
        case ClerkClientError::Kind::invalidResponse:
            return "The sign-in service sent a reply Parlendo could not read.";
        case ClerkClientError::Kind::browserTimedOut:
            return "The browser sign-in did not come back to Parlendo in time. Please try again.";
        case ClerkClientError::Kind::browserSuperseded:
            return "A newer browser sign-in replaced this one.";
        case ClerkClientError::Kind::browserUnconfirmed:
            return "The browser sign-in could not be confirmed, so Parlendo did not use it. Please try again.";
        case ClerkClientError::Kind::notWebAddress:
            return "The sign-in service asked Parlendo to open an address that is not a web page.";
        case ClerkClientError::Kind::noSession:
            return "The sign-in finished without a session.";
    }
    return "";
}

}  // namespace

ClerkAPIError::ClerkAPIError(long status, std::string_view description, std::optional<std::string_view> errorCode)
    : Error("ClerkAPIError", status, text::truncated(description, text::kServerMessageCharacters)) {
    // Stays unset when the service gave no code, so callers can tell that from an empty one.
    if (errorCode) errorCode_ = text::truncated(*errorCode, text::kServerMessageCharacters);
}

// The kind's position becomes the numeric code, for example 2 for invalidResponse; inserting or
// reordering enumerators changes the numbers.
ClerkClientError::ClerkClientError(Kind kind)
    : Error("ClerkClientError", static_cast<long>(kind), describe(kind)), kind_(kind) {}

}  // namespace parlendo
