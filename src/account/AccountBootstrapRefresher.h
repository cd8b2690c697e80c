#pragma once

#include <exception>
#include <functional>
#include <string>

namespace parlendo {

// The two ways the sign-in code asks for the signed-in account to be downloaded. The account
// synchronisation implements it; sign-in depends only on this, so each can be tested alone.
// Both are called on the main thread.
class AccountBootstrapRefresher {
  public:
    // Reports on the main thread: a null exception on success, else what the refresh threw.
    using Completion = std::function<void(std::exception_ptr)>;

    virtual ~AccountBootstrapRefresher() = default;

    // Fire and forget; rate-limited; silent when nobody is signed in.
    virtual void refreshBootstrapIfSignedIn(std::string reason) = 0;

    // Fetches and applies now, ignoring the rate limit; the result reaches `done`.
    virtual void refreshBootstrapNow(std::string reason, Completion done) = 0;
};

}  // namespace parlendo
