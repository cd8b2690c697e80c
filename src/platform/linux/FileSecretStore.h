#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/SecretStore.h"
#include "support/Clock.h"

namespace parlendo {

// Secret items in one private file (0600, in a 0700 folder), for machines where no Secret Service
// answers. The file is JSON: {"items":[{"service":…,"account":…,"secret":"<base64>"}]}, read at
// every call and replaced atomically at every change. A file that cannot be read or parsed is moved
// aside as "<name>.corrupt-<time>" and the store starts empty; should moving it fail, every call
// reports kIoError rather than overwrite it. The temporary files of saves that were interrupted are
// removed when the object is made.
class FileSecretStore final : public SecretStore {
  public:
    FileSecretStore(std::filesystem::path file, const Clock& clock);

    Status add(std::string_view service, std::string_view account, const Bytes& secret) override;
    Status copy(std::string_view service, std::string_view account, Bytes& out) override;
    Status remove(std::string_view service, std::string_view account) override;

  private:
    struct Item {
        std::string service;
        std::string account;
        Bytes secret;
    };
    using Items = std::vector<Item>;

    std::optional<Items> loadLocked();
    Status saveLocked(const Items& items);
    static Items::iterator find(Items& items, std::string_view service, std::string_view account);

    const std::filesystem::path file_;
    const Clock& clock_;
    // Held across this store's own file I/O, which it serialises.
    std::mutex mutex_;
};

}  // namespace parlendo
