#include "server/account/AccountStore.h"

#include "server/StandinServer.h"

namespace parlendo::standin {

AccountStore::AccountStore(std::shared_ptr<StateFile> file) : file_(std::move(file)) {
    if (!file_) return;
    json::Json stored = file_->section("users");
    if (stored.is_null()) return;
    if (!stored.is_object()) throw StandinError("cannot read the account state: no \"users\" object");
    users_ = std::move(stored);
}

json::Json& AccountStore::accountLocked(const std::string& userId) {
    if (!users_.contains(userId)) {
        users_[userId] = json::Json{{"settings", json::Json{{"defaultFormatId", "text"}}},
                                    {"customWords", json::Json::array()},
                                    {"history", json::Json::array()}};
    }
    return users_[userId];
}

void AccountStore::saveLocked() const {
    if (file_) file_->store("users", users_);
}

json::Json AccountStore::bootstrap(const std::string& userId) {
    std::lock_guard lock(mutex_);
    const json::Json& account = accountLocked(userId);
    return json::Json{{"userId", userId},
                      {"settings", account["settings"]},
                      {"customWords", account["customWords"]},
                      {"history", account["history"]}};
}

json::Json AccountStore::updateSettings(const std::string& userId, json::Json settings,
                                        std::string updatedAt) {
    std::lock_guard lock(mutex_);
    settings["updatedAt"] = std::move(updatedAt);
    accountLocked(userId)["settings"] = settings;
    saveLocked();
    return settings;
}

json::Json AccountStore::replaceCustomWords(const std::string& userId, json::Json words) {
    std::lock_guard lock(mutex_);
    accountLocked(userId)["customWords"] = words;
    saveLocked();
    return json::Json{{"words", std::move(words)}};
}

json::Json AccountStore::upsertHistoryEntry(const std::string& userId, json::Json entry) {
    std::lock_guard lock(mutex_);
    json::Json& history = accountLocked(userId)["history"];
    json::Json updated = json::Json::array({entry});
    for (json::Json& existing : history) {
        if (existing["id"] != entry["id"]) updated.push_back(std::move(existing));
    }
    history = std::move(updated);
    saveLocked();
    return entry;
}

bool AccountStore::deleteHistoryEntry(const std::string& userId, std::string_view id) {
    std::lock_guard lock(mutex_);
    json::Json& history = accountLocked(userId)["history"];
    const auto before = history.size();
    json::Json kept = json::Json::array();
    for (json::Json& existing : history) {
        if (existing["id"] != id) kept.push_back(std::move(existing));
    }
    history = std::move(kept);
    if (history.size() == before) return false;
    saveLocked();
    return true;
}

}  // namespace parlendo::standin
