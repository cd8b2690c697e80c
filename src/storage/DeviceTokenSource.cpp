#include "storage/DeviceTokenSource.h"

#include "support/Uuid.h"

namespace parlendo {

std::string DeviceTokenSource::deviceToken() noexcept {
    std::lock_guard lock(mutex_);
    try {
        if (std::optional<std::string> stored = keychain_.loadString(KeychainManager::kDeviceTokenAccount)) {
            return *stored;
        }
    } catch (const KeychainError&) {
        // A failed read counts as no token; an unreadable item is replaced below.
    }
    std::string token = unsavedToken_ ? *unsavedToken_ : Uuid::random().upper();
    try {
        keychain_.saveDeviceToken(token);
        unsavedToken_.reset();
    } catch (const KeychainError&) {
        unsavedToken_ = token;
    }
    return token;
}

}  // namespace parlendo
