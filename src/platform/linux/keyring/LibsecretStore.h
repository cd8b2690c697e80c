#pragma once

#include <mutex>
#include <string>

#include "platform/SecretStore.h"

namespace parlendo {

// Secret items in the Secret Service (GNOME Keyring, KWallet) through libsecret. Items carry the
// attributes "service", "account" and "profile", the label "Parlendo: <service>/<account>
// (<profile>)", and live in the default collection; the secret is stored as bytes
// (application/octet-stream), so binary secrets come back unchanged.
//
// The profile names the data folder of the program that owns the items: a program run with other
// data (a trial profile, a test) neither sees nor removes the items of the user's own, which share
// the service and account names.
//
// No call asks the desktop to unlock a keyring: a locked item, or a locked or missing default
// keyring when adding, gives kInteractionNotAllowed at once. (Unlock prompts cannot be bounded in
// time: a dismissed or unanswered one can leave the call waiting for good.) No Secret Service on
// the session bus gives kNotAvailable; a service or account that is not valid UTF-8 (D-Bus
// carries only that) and other failures kIoError.
class LibsecretStore final : public SecretStore {
  public:
    explicit LibsecretStore(std::string profile) : profile_(std::move(profile)) {}

    Status add(std::string_view service, std::string_view account, const Bytes& secret) override;
    Status copy(std::string_view service, std::string_view account, Bytes& out) override;
    Status remove(std::string_view service, std::string_view account) override;

    // Whether a Secret Service answers on the session bus.
    static bool isServiceAvailable();

  private:
    const std::string profile_;
    // Makes add's check for an existing item and the store one step for this process.
    std::mutex mutex_;
};

}  // namespace parlendo
