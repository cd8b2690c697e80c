#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SecretStore.h"
#include "support/Bytes.h"
#include "support/Error.h"

namespace parlendo {

// A failure of the keychain item operations, with the secret store's status where there is one.
// what() is the platform's generic description of such an error; message() the specific text.
class KeychainError : public Error {
  public:
    // In case order; the order gives the error code.
    enum class Kind { saveFailed, loadFailed, deleteFailed, encodingFailed, decodingFailed };

    static KeychainError saveFailed(SecretStore::Status status) { return {Kind::saveFailed, status}; }
    static KeychainError loadFailed(SecretStore::Status status) { return {Kind::loadFailed, status}; }
    static KeychainError deleteFailed(SecretStore::Status status) { return {Kind::deleteFailed, status}; }
    static KeychainError encodingFailed() { return {Kind::encodingFailed, std::nullopt}; }
    static KeychainError decodingFailed() { return {Kind::decodingFailed, std::nullopt}; }

    Kind kind() const noexcept { return kind_; }
    std::optional<SecretStore::Status> status() const noexcept { return status_; }
    // "Failed to save to keychain: -25299" and the like.
    std::string message() const;

  private:
    KeychainError(Kind kind, std::optional<SecretStore::Status> status);

    Kind kind_;
    std::optional<SecretStore::Status> status_;
};

// Owns the keychain item of the per-installation device token (generic secret, service
// "com.tessaro.mac", account "device_token", the token's UTF-8 text as its value). Thread-safe:
// each operation runs whole before the next starts.
//
// The item is read from the secret store once and then answered from memory: a read is a D-Bus
// round trip of several milliseconds before every request, and the item changes only through this
// class. A failed read is not remembered, so the next one asks the store again.
class KeychainManager {
  public:
    static constexpr std::string_view kService = "com.tessaro.mac";
    static constexpr std::string_view kDeviceTokenAccount = "device_token";

    explicit KeychainManager(SecretStore& store) : store_(store) {}
    KeychainManager(const KeychainManager&) = delete;
    KeychainManager& operator=(const KeychainManager&) = delete;

    // Adds a new item; an existing one makes it fail with the duplicate-item status. Throws
    // KeychainError::saveFailed.
    void save(const Bytes& data, std::string_view account);
    // The item's text, or nothing when there is no item. Throws loadFailed, or decodingFailed when
    // the stored value is not UTF-8 text.
    std::optional<std::string> loadString(std::string_view account);
    // Replaces the token item (delete, then add). Throws encodingFailed or saveFailed.
    void saveDeviceToken(std::string_view token);
    std::optional<std::string> loadDeviceToken();
    // No item is not a failure. Throws deleteFailed.
    void deleteDeviceToken();
    // The stored token, or a new one created and stored now; throws what the load or store
    // throws (the server clients use DeviceTokenSource, which never fails).
    std::string deviceToken();

  private:
    void saveLocked(const Bytes& data, std::string_view account);
    std::optional<std::string> loadStringLocked(std::string_view account);
    void saveDeviceTokenLocked(std::string_view token);

    SecretStore& store_;
    std::mutex mutex_;
    // The token item as last read or written: empty while unknown (never read, or a change failed
    // half-way), then the token or no item.
    std::optional<std::optional<std::string>> knownDeviceToken_;
};

}  // namespace parlendo
