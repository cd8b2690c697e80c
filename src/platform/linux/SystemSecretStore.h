#pragma once

#include <filesystem>
#include <memory>

#include "platform/SecretStore.h"
#include "support/Clock.h"

namespace parlendo {

// The secret store of this machine, chosen once: the Secret Service when one answers on the session
// bus now, else the private file (a FileSecretStore), e.g. $XDG_DATA_HOME/Parlendo/secrets.json.
std::unique_ptr<SecretStore> openSystemSecretStore(const std::filesystem::path& fallbackFile,
                                                   const Clock& clock);

}  // namespace parlendo
