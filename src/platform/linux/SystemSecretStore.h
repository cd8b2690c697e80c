#pragma once

#include <filesystem>
#include <memory>

#include "platform/SecretStore.h"
#include "support/Clock.h"

namespace parlendo {

// The secret store of the program whose data lives in dataFolder (e.g. $XDG_DATA_HOME/Parlendo),
// chosen once: the Secret Service when one answers on the session bus now, its items marked with
// that folder so that another profile never shares them; else the private file
// dataFolder/secrets (a FileSecretStore). The Secret Service is reached through the keyring module
// (libparlendo-keyring.so, found beside the program); without it, the file, and the console says so.
std::unique_ptr<SecretStore> openSystemSecretStore(const std::filesystem::path& dataFolder,
                                                   const Clock& clock);

}  // namespace parlendo
