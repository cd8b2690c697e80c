/*
 * Keeps the sign-in state as one JSON record in defaults_ and answers questions about access from
 * it. The record is read anew for each question; the Locked methods expect mutex_ to be held.
 * Saving and clearing post kAuthStateDidChange only after the mutex is released, so an observer
 * can call back into the storage without a deadlock.
 */
#include "storage/SharedStorage.h"

namespace parlendo {
namespace {

constexpr std::string_view kAuthStateKey = "authState";

}  // namespace

SharedAuthState SharedStorage::loadAuthState() {
    std::lock_guard lock(mutex_);
    return loadAuthStateLocked();
}

SharedAuthState SharedStorage::loadAuthStateLocked() {
    // With nothing stored this returns before the remove below, so a plain read writes nothing.
    if (!defaults_.dataValue(kAuthStateKey)) return SharedAuthState();
    try {
        if (std::optional<json::Json> stored = readJson(kAuthStateKey))
            return SharedAuthState::fromJson(*stored);
    } catch (const DecodingError&) {
    }
    // An unreadable record is dropped, which reads as never saved.
    defaults_.remove(kAuthStateKey);
    return SharedAuthState();
}

void SharedStorage::saveAuthState(bool isEnabled, std::optional<std::string_view> userId) {
    {
        std::lock_guard lock(mutex_);
        saveAuthStateLocked(isEnabled, userId);
    }
    notifications_.post(std::string(kAuthStateDidChange));
}

void SharedStorage::saveAuthStateLocked(bool isEnabled, std::optional<std::string_view> userId) {
    storeJson(kAuthStateKey, SharedAuthState(isEnabled, userId, clock_.now()).toJson());
}

void SharedStorage::clearAuthState(bool keepEnabled) {
    {
        std::lock_guard lock(mutex_);
        if (keepEnabled) {
            // Keeps the enabled flag but no user. For an enabled state isAccessAllowed then gives
            // false until a user is saved again.
            saveAuthStateLocked(loadAuthStateLocked().isEnabled, std::nullopt);
        } else {
            defaults_.remove(kAuthStateKey);
        }
    }
    notifications_.post(std::string(kAuthStateDidChange));
}

bool SharedStorage::hasSignedInUser() {
    std::lock_guard lock(mutex_);
    return loadAuthStateLocked().hasUserId();
}

bool SharedStorage::isAuthEnabled() {
    std::lock_guard lock(mutex_);
    return loadAuthStateLocked().isEnabled;
}

bool SharedStorage::isAccessAllowed() {
    std::lock_guard lock(mutex_);
    const SharedAuthState state = loadAuthStateLocked();
    return !state.isEnabled || state.hasUserId();
}

}  // namespace parlendo
