#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

#include "platform/SecretStore.h"
#include "support/BackgroundWork.h"

namespace parlendo {

// A secret store opened on a thread of its own, so that connecting to the system keyring (a
// D-Bus connection and an encrypted session, tens of milliseconds) keeps nothing else waiting.
// The opening begins at open() or at the first call. Every call waits for it, at most bound: past
// it the call gives kNotAvailable and the console is told why (once); a later call waits again.
class BackgroundSecretStore final : public SecretStore {
  public:
    using Opener = std::function<std::unique_ptr<SecretStore>()>;

    BackgroundSecretStore(Opener open, std::chrono::milliseconds bound, std::ostream& console);

    // Begins opening the store unless it has begun.
    void open() { store_.start(); }

    Status add(std::string_view service, std::string_view account, const Bytes& secret) override;
    Status copy(std::string_view service, std::string_view account, Bytes& out) override;
    Status remove(std::string_view service, std::string_view account) override;

  private:
    // The opened store, or null (and the console told) when it is not open within the bound.
    SecretStore* opened();

    const std::chrono::milliseconds bound_;
    std::ostream& console_;
    std::mutex consoleMutex_;
    bool told_ = false;  // guarded by consoleMutex_
    BackgroundWork<std::unique_ptr<SecretStore>> store_;
};

}  // namespace parlendo
