/*
 * Keeps the client token as one item in the secret store, converting between text and bytes.
 */
#include "signin/ClientTokenStore.h"

namespace parlendo {

std::optional<std::string> ClientTokenStore::load() {
    Bytes stored;
    // An empty item counts as no token.
    if (secrets_.copy(service_, kAccount, stored) != SecretStore::kSuccess || stored.empty())
        return std::nullopt;
    return std::string(stored.begin(), stored.end());
}

void ClientTokenStore::save(std::string_view token) {
    const Bytes secret(token.begin(), token.end());
    // A duplicate is replaced by removing the old item and adding the new one.
    if (secrets_.add(service_, kAccount, secret) == SecretStore::kDuplicateItem) {
        secrets_.remove(service_, kAccount);
        secrets_.add(service_, kAccount, secret);
    }
}

void ClientTokenStore::clear() {
    secrets_.remove(service_, kAccount);
}

}  // namespace parlendo
