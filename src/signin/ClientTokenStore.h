#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/SecretStore.h"

namespace parlendo {

// The sign-in client's own token (which names this device's client at the sign-in service and so
// keeps its sessions across restarts), kept as a secret item of its own beside the device token.
class ClientTokenStore {
  public:
    static constexpr std::string_view kAccount = "auth_client_token";

    ClientTokenStore(SecretStore& secrets, std::string service)
        : secrets_(secrets), service_(std::move(service)) {}

    // Nothing when none is stored or the store cannot be read.
    std::optional<std::string> load();
    // Replaces what is stored. Failures are dropped: the session then lasts this run only.
    void save(std::string_view token);
    void clear();

  private:
    SecretStore& secrets_;
    const std::string service_;
};

}  // namespace parlendo
