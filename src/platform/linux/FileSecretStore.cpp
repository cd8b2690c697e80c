/*
 * Keeps secrets in a JSON file and holds no copy in memory between calls. Each public operation
 * locks the mutex, loads the whole list, looks for the pair of service and account, and, if it
 * changes anything, writes the whole list back. Loading tells two cases apart that callers must
 * not mix up: an empty list means there is nothing stored, while no list at all means the file
 * must be left alone, and the operation ends with kIoError.
 */
#include "platform/linux/FileSecretStore.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "platform/FileSystem.h"
#include "support/Base64.h"
#include "support/Json.h"

namespace parlendo {
namespace {

// Used for both reading and writing; changing it would make existing files count as damaged.
constexpr const char* kItems = "items";

}  // namespace

// The clock is kept by reference and must outlive the store.
FileSecretStore::FileSecretStore(std::filesystem::path file, const Clock& clock)
    : file_(std::move(file)), clock_(clock) {
    fs::removeStaleTemporaries(file_);
}

SecretStore::Status FileSecretStore::add(std::string_view service, std::string_view account,
                                         const Bytes& secret) {
    const std::lock_guard lock(mutex_);
    auto items = loadLocked();
    if (!items) return kIoError;
    // An existing secret is never overwritten; to replace one, remove it first.
    if (find(*items, service, account) != items->end()) return kDuplicateItem;
    items->push_back(Item{std::string(service), std::string(account), secret});
    // If saving fails, the changed list is dropped and the next call reads the file again.
    return saveLocked(*items);
}

SecretStore::Status FileSecretStore::copy(std::string_view service, std::string_view account, Bytes& out) {
    const std::lock_guard lock(mutex_);
    auto items = loadLocked();
    if (!items) return kIoError;
    const auto it = find(*items, service, account);
    if (it == items->end()) return kItemNotFound;
    // Moves out of this call's own list; the file keeps the secret. On the other paths out is left
    // untouched.
    out = std::move(it->secret);
    return kSuccess;
}

SecretStore::Status FileSecretStore::remove(std::string_view service, std::string_view account) {
    const std::lock_guard lock(mutex_);
    auto items = loadLocked();
    if (!items) return kIoError;
    const auto it = find(*items, service, account);
    if (it == items->end()) return kItemNotFound;
    // Removing the last item leaves a file with an empty list, not a missing file.
    items->erase(it);
    return saveLocked(*items);
}

// Returns items.end() when nothing matches; the iterator is valid only until the list changes.
FileSecretStore::Items::iterator FileSecretStore::find(Items& items, std::string_view service,
                                                       std::string_view account) {
    return std::find_if(items.begin(), items.end(),
                        [&](const Item& item) { return item.service == service && item.account == account; });
}

std::optional<FileSecretStore::Items> FileSecretStore::loadLocked() {
    std::error_code error;
    if (std::filesystem::status(file_, error).type() == std::filesystem::file_type::not_found) return Items{};
    // A file that exists but cannot be read now may be readable later: only a file whose text is
    // damaged is moved aside, so a passing read failure never costs the stored secrets.
    const auto text = fs::readFile(file_);
    if (!text) return std::nullopt;
    try {
        const json::Json root = json::parse(*text);
        const json::Json& list = json::member(root, kItems);
        if (!list.is_array()) throw DecodingError("items is not a list");
        Items items;
        for (const auto& entry : list) {
            auto secret = base64Decode(json::requireString(entry, "secret"));
            // One bad entry makes the whole file count as damaged, so that a later save cannot
            // silently drop it.
            if (!secret) throw DecodingError("secret is not base64");
            items.push_back(Item{json::requireString(entry, "service"),
                                 json::requireString(entry, "account"), std::move(*secret)});
        }
        return items;
    } catch (const std::exception&) {
        // Damaged: moved aside below.
    }
    const auto aside = fs::moveAside(file_, clock_.now());
    // The damaged file is still in place, and an empty list here would let the next add()
    // overwrite it.
    if (!aside) return std::nullopt;
    fmt::print(stderr, "parlendo: secrets file {} is damaged; moved it to {}\n", file_.string(),
               aside->string());
    return Items{};
}

SecretStore::Status FileSecretStore::saveLocked(const Items& items) {
    json::Json list = json::Json::array();
    for (const auto& item : items) {
        list.push_back(
            {{"service", item.service},
             {"account", item.account},
             {"secret", base64Encode(std::string_view(reinterpret_cast<const char*>(item.secret.data()),
                                                      item.secret.size()))}});
    }
    // Names that are not valid UTF-8 cannot be written.
    const auto text = json::encode(json::Json{{kItems, std::move(list)}});
    // Returns before the file is touched, so the items stored earlier remain.
    if (!text) return kIoError;
    try {
        // A bare file name has no parent folder to create.
        if (file_.has_parent_path()) fs::createPrivateDirectories(file_.parent_path());
        fs::writeAtomically(file_, *text);
        return kSuccess;
    } catch (const std::exception&) {
        return kIoError;
    }
}

}  // namespace parlendo
