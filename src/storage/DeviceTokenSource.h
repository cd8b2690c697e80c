#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "storage/KeychainManager.h"

namespace parlendo {

// The device token that both server clients send as "X-Device-Token": the stored token, or a new
// random UUID text stored for the next request. Never fails.
//
// Reading, creating and storing run as one critical section, so two first requests at the same
// moment cannot make two tokens. When the new token cannot be stored (a locked or missing secret
// service), the token made here is reused for the rest of the process rather than a new one per
// request, so one dictation carries one device identity. A token that is read is never replaced.
class DeviceTokenSource {
  public:
    explicit DeviceTokenSource(KeychainManager& keychain) : keychain_(keychain) {}
    DeviceTokenSource(const DeviceTokenSource&) = delete;
    DeviceTokenSource& operator=(const DeviceTokenSource&) = delete;

    std::string deviceToken() noexcept;

  private:
    KeychainManager& keychain_;
    std::mutex mutex_;
    std::optional<std::string> unsavedToken_;  // made here, not yet stored
};

}  // namespace parlendo
