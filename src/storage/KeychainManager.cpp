/*
 * Keeps the device token in the secret store and answers it from memory once it is known. Each
 * public operation locks the mutex once and does its work there or in the methods ending in
 * Locked, which expect the lock to be held and must not take it again, as the mutex is not
 * recursive. A failed add or delete of the token leaves the memory unknown, so the next read asks
 * the store.
 */
#include "storage/KeychainManager.h"

#include <fmt/format.h>

#include "support/Text.h"
#include "support/Uuid.h"

namespace parlendo {
namespace {

// The number is the position in Kind, so loadFailed reads "error 1"; reordering the cases would
// change both this text and the code passed to Error.
std::string genericDescription(KeychainError::Kind kind) {
    return fmt::format("The operation couldn\u2019t be completed. (Parlendo.KeychainError error {}.)",
                       static_cast<int>(kind));
}

}  // namespace

KeychainError::KeychainError(Kind kind, std::optional<SecretStore::Status> status)
    : Error("Parlendo.KeychainError", static_cast<long>(kind), genericDescription(kind)),
      kind_(kind),
      status_(status) {}

std::string KeychainError::message() const {
    // Encoding and decoding failures carry no status; the 0 only fills the variable, as their
    // texts do not print it.
    const int status = status_.value_or(0);
    switch (kind_) {
        case Kind::saveFailed:
            return fmt::format("Failed to save to keychain: {}", status);
        case Kind::loadFailed:
            return fmt::format("Failed to load from keychain: {}", status);
        case Kind::deleteFailed:
            return fmt::format("Failed to delete from keychain: {}", status);
        case Kind::encodingFailed:
            return "Failed to encode data for keychain";
        case Kind::decodingFailed:
            return "Failed to decode data from keychain";
    }
    return {};
}

void KeychainManager::save(const Bytes& data, std::string_view account) {
    std::lock_guard lock(mutex_);
    saveLocked(data, account);
}

void KeychainManager::saveLocked(const Bytes& data, std::string_view account) {
    const bool isDeviceToken = account == kDeviceTokenAccount;
    // Forgotten before the add, so that a throw below leaves the token unknown rather than stale.
    if (isDeviceToken) knownDeviceToken_.reset();
    const SecretStore::Status status = store_.add(kService, account, data);
    if (status != SecretStore::kSuccess) throw KeychainError::saveFailed(status);
    // Data that is not text stays unknown, so that reading it reports it as the store's would.
    if (isDeviceToken) {
        if (std::optional<std::string> text = text::validUtf8(data)) knownDeviceToken_ = std::move(text);
    }
}

std::optional<std::string> KeychainManager::loadString(std::string_view account) {
    std::lock_guard lock(mutex_);
    return loadStringLocked(account);
}

std::optional<std::string> KeychainManager::loadStringLocked(std::string_view account) {
    const bool isDeviceToken = account == kDeviceTokenAccount;
    // The outer optional says whether the item is known and the inner one may be empty, so a
    // missing item is remembered too.
    if (isDeviceToken && knownDeviceToken_) return *knownDeviceToken_;
    Bytes data;
    const SecretStore::Status status = store_.copy(kService, account, data);
    if (status != SecretStore::kSuccess && status != SecretStore::kItemNotFound)
        throw KeychainError::loadFailed(status);
    std::optional<std::string> text;
    if (status == SecretStore::kSuccess) {
        text = text::validUtf8(data);
        if (!text) throw KeychainError::decodingFailed();
    }
    if (isDeviceToken) knownDeviceToken_ = text;
    return text;
}

void KeychainManager::saveDeviceToken(std::string_view token) {
    std::lock_guard lock(mutex_);
    saveDeviceTokenLocked(token);
}

void KeychainManager::saveDeviceTokenLocked(std::string_view token) {
    // Checked before the old item is removed, so a token that is not UTF-8 leaves store and memory
    // as they were.
    if (!text::isValidUtf8(token)) throw KeychainError::encodingFailed();
    // The add fails on an existing item, so the old one goes first; that status does not matter.
    store_.remove(kService, kDeviceTokenAccount);
    saveLocked(Bytes(token.begin(), token.end()), kDeviceTokenAccount);
}

std::optional<std::string> KeychainManager::loadDeviceToken() {
    std::lock_guard lock(mutex_);
    return loadStringLocked(kDeviceTokenAccount);
}

void KeychainManager::deleteDeviceToken() {
    std::lock_guard lock(mutex_);
    knownDeviceToken_.reset();
    const SecretStore::Status status = store_.remove(kService, kDeviceTokenAccount);
    if (status != SecretStore::kSuccess && status != SecretStore::kItemNotFound) {
        throw KeychainError::deleteFailed(status);
    }
    // Known to have no item, where reset() would mean unknown.
    knownDeviceToken_.emplace();
}

std::string KeychainManager::deviceToken() {
    std::lock_guard lock(mutex_);
    // A failed load throws past this line, so a new token never replaces one that could not be
    // read.
    if (std::optional<std::string> stored = loadStringLocked(kDeviceTokenAccount)) return *stored;
    std::string token = Uuid::random().upper();
    saveDeviceTokenLocked(token);
    return token;
}

}  // namespace parlendo
