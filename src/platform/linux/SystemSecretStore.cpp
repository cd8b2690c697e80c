#include "platform/linux/SystemSecretStore.h"

#include <fmt/format.h>

#include "platform/linux/FileSecretStore.h"
#include "platform/linux/LibsecretStore.h"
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

}  // namespace

std::unique_ptr<SecretStore> openSystemSecretStore(const std::filesystem::path& dataFolder,
                                                   const Clock& clock) {
    if (LibsecretStore::isServiceAvailable())
        return std::make_unique<LibsecretStore>(profileName(dataFolder));
    return std::make_unique<FileSecretStore>(dataFolder / "secrets", clock);
}

}  // namespace parlendo
