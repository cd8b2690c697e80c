#include "platform/linux/SystemSecretStore.h"

#include "platform/linux/FileSecretStore.h"
#include "platform/linux/LibsecretStore.h"

namespace parlendo {

std::unique_ptr<SecretStore> openSystemSecretStore(const std::filesystem::path& fallbackFile,
                                                   const Clock& clock) {
    if (LibsecretStore::isServiceAvailable()) return std::make_unique<LibsecretStore>();
    return std::make_unique<FileSecretStore>(fallbackFile, clock);
}

}  // namespace parlendo
