#pragma once

#include <optional>
#include <string>

namespace parlendo {

// How a session token is asked for.
struct SessionTokenOptions {
    std::optional<std::string> tokenTemplate;  // none: the session's own token
    double expirationBufferSeconds = 10.0;     // a token expiring sooner than this is renewed first
    bool skipCache = false;
};

// The hosted sign-in client's answer to "what is the current session's token". Implementations
// may be called from any thread and may block while they consult the sign-in client on the main
// thread, so nothing on the main thread may wait for a caller of this interface.
class SessionTokenProvider {
  public:
    virtual ~SessionTokenProvider() = default;

    // The token, or nothing when the session has none. Throws an exception derived from
    // std::exception, whose what() describes the failure, when the sign-in client fails.
    virtual std::optional<std::string> sessionToken(const SessionTokenOptions& options) = 0;

    // A server refused a token this provider gave (401 or 403). A provider that can tell whether
    // the session still exists checks it here; the others have nothing to do.
    virtual void sessionTokenRefused(const std::string& token) noexcept { static_cast<void>(token); }
};

}  // namespace parlendo
