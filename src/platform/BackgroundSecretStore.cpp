/*
 * Forwards each secret operation to an inner store that is opened in the background. Every
 * operation first calls opened(), which may block the caller for up to bound_. A null from it
 * becomes kNotAvailable; otherwise the inner store's own status is passed on.
 */
#include "platform/BackgroundSecretStore.h"

#include <fmt/format.h>

#include <utility>

namespace parlendo {

BackgroundSecretStore::BackgroundSecretStore(Opener open, std::chrono::milliseconds bound,
                                             std::ostream& console)
    : bound_(bound), console_(console), store_(std::move(open)) {}

SecretStore* BackgroundSecretStore::opened() {
    // An opening that finished with an empty pointer also returns null here, without the console
    // message.
    if (std::unique_ptr<SecretStore>* store = store_.waitFor(bound_)) return store->get();
    // Locked only after the wait, so callers time out side by side, yet just one of them finds
    // told_ false and prints.
    const std::lock_guard lock(consoleMutex_);
    if (!told_) {
        told_ = true;
        // A bound of 1500 ms is shown as 1.5 s.
        console_ << fmt::format(
                        "[Keychain] The system keyring has not answered in {} s: the sign-in and the "
                        "device's identity are unavailable until it does",
                        std::chrono::duration<double>(bound_).count())
                 << std::endl;
    }
    return nullptr;
}

SecretStore::Status BackgroundSecretStore::add(std::string_view service, std::string_view account,
                                               const Bytes& secret) {
    SecretStore* store = opened();
    return store ? store->add(service, account, secret) : kNotAvailable;
}

SecretStore::Status BackgroundSecretStore::copy(std::string_view service, std::string_view account,
                                                Bytes& out) {
    SecretStore* store = opened();
    return store ? store->copy(service, account, out) : kNotAvailable;
}

SecretStore::Status BackgroundSecretStore::remove(std::string_view service, std::string_view account) {
    SecretStore* store = opened();
    return store ? store->remove(service, account) : kNotAvailable;
}

}  // namespace parlendo
