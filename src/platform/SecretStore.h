#pragma once

#include <cstdint>
#include <string_view>

#include "support/Bytes.h"

namespace parlendo {

// Generic secret items addressed by service and account, with the keychain's status codes so
// that callers can report them as the platform does.
class SecretStore {
public:
    using Status = std::int32_t;
    static constexpr Status kSuccess = 0;
    static constexpr Status kItemNotFound = -25300;
    static constexpr Status kDuplicateItem = -25299;
    static constexpr Status kInteractionNotAllowed = -25308;  // locked, or refused
    static constexpr Status kNotAvailable = -25291;           // no secret service at all
    static constexpr Status kIoError = -36;

    virtual ~SecretStore() = default;
    // Adds a new item; kDuplicateItem when one exists for service and account.
    virtual Status add(std::string_view service, std::string_view account, const Bytes& secret) = 0;
    // Reads the item's secret into out; kItemNotFound when there is none.
    virtual Status copy(std::string_view service, std::string_view account, Bytes& out) = 0;
    // Deletes the item; kItemNotFound when there is none.
    virtual Status remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace parlendo
