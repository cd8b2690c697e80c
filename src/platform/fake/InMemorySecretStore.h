#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/SecretStore.h"

namespace parlendo {

// Secret items in memory, for tests. Calls can be made to fail with a chosen status, and items can
// be put in directly (any bytes, e.g. text that is not valid UTF-8).
class InMemorySecretStore final : public SecretStore {
  public:
    enum class Operation { add, copy, remove };
    static constexpr int kEveryCall = -1;

    Status add(std::string_view service, std::string_view account, const Bytes& secret) override;
    Status copy(std::string_view service, std::string_view account, Bytes& out) override;
    Status remove(std::string_view service, std::string_view account) override;

    // The next `calls` calls (kEveryCall: all until stopFailing), of the one operation when given,
    // return status and change nothing.
    void failCalls(Status status, int calls = 1, std::optional<Operation> only = std::nullopt);
    void stopFailing();

    // Puts or replaces an item without any check.
    void setItem(std::string_view service, std::string_view account, Bytes secret);
    // The item's secret, or nothing.
    std::optional<Bytes> item(std::string_view service, std::string_view account) const;
    std::size_t itemCount() const;

  private:
    using Key = std::pair<std::string, std::string>;
    struct Failure {
        Status status;
        int calls;
        std::optional<Operation> only;
    };

    // The status an injected failure gives this call, or nothing when the call goes ahead.
    std::optional<Status> takeFailureLocked(Operation operation);
    static Key keyOf(std::string_view service, std::string_view account) {
        return {std::string(service), std::string(account)};
    }

    mutable std::mutex mutex_;
    std::map<Key, Bytes> items_;
    std::optional<Failure> failure_;
};

}  // namespace parlendo
