#include "server/account/AccountStore.h"

#include <fstream>
#include <sstream>

#include "server/StandinServer.h"

namespace parlendo::standin {

AccountStore::AccountStore(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
    if (!file_ || !std::filesystem::exists(*file_)) return;
    std::ifstream in(*file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    try {
        json::Json stored = json::parse(text.str());
        if (!stored.is_object() || !stored.contains("users") || !stored["users"].is_object()) {
            throw DecodingError("no \"users\" object");
        }
        users_ = std::move(stored["users"]);
    } catch (const DecodingError& error) {
        throw StandinError("cannot read the account state " + file_->string() + ": " + error.description());
    }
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
    if (!file_) return;
    const std::filesystem::path temporary = file_->string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << json::encode(json::Json{{"users", users_}}).value_or("{\"users\":{}}");
        if (!out) throw StandinError("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, *file_);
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
