#include "platform/linux/SystemSecretStore.h"

#include <fmt/format.h>

#include <cstdio>

#include "platform/linux/FileSecretStore.h"
#include "platform/linux/ModuleEntry.h"
#include "support/Text.h"

namespace parlendo {
namespace {

// The folder as the items' "profile" attribute, which D-Bus carries only as UTF-8: a path that is
// not gets its bytes in hexadecimal instead, still one name per folder.
std::string profileName(const std::filesystem::path& dataFolder) {
    std::error_code error;
    const std::string path = std::filesystem::absolute(dataFolder, error).lexically_normal().string();
    if (text::isValidUtf8(path)) return path;
    std::string hex = "hex:";
    for (const unsigned char byte : path) hex += fmt::format("{:02x}", byte);
    return hex;
}

// The keyring module's entry (platform/linux/keyring/KeyringModule.cpp): a store for a profile, or
// null when no Secret Service answers.
using OpenKeyring = SecretStore* (*)(const char* profile);

}  // namespace

std::unique_ptr<SecretStore> openSystemSecretStore(const std::filesystem::path& dataFolder,
                                                   const Clock& clock) {
    const std::filesystem::path file = dataFolder / "secrets";
    std::string problem;
    if (const auto open = reinterpret_cast<OpenKeyring>(
            moduleEntry("libparlendo-keyring.so", "parlendo_open_keyring", problem))) {
        if (SecretStore* store = open(profileName(dataFolder).c_str())) return std::unique_ptr<SecretStore>(store);
    } else {
        std::fprintf(stderr, "[Keychain] The keyring module cannot be loaded (%s): secrets are kept in %s\n",
                     problem.c_str(), file.c_str());
    }
    return std::make_unique<FileSecretStore>(file, clock);
}

}  // namespace parlendo
