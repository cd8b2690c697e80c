// The entry of the keyring module, which the program loads with dlopen once its window is up
// (openSystemSecretStore).
#include "platform/linux/keyring/LibsecretStore.h"

// A store in the Secret Service whose items are marked with profile; null when no Secret Service
// answers on the session bus. The caller owns the store.
extern "C" __attribute__((visibility("default"))) parlendo::SecretStore* parlendo_open_keyring(const char* profile) {
    if (!parlendo::LibsecretStore::isServiceAvailable()) return nullptr;
    return new parlendo::LibsecretStore(profile);
}
