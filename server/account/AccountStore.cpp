/*
 * Keeps each user's settings, words and history in memory and writes the whole set back to the
 * state file after a change. The public methods take the mutex and then use the helpers named
 * Locked, which expect it to be held. An account's history is a list with an index from id to list
 * position, and both must change together. Accounts come into being on first use. Without a state
 * file the data lives only as long as the store.
 */
#include "server/account/AccountStore.h"

#include "server/StandinServer.h"

namespace parlendo::standin {
namespace {

json::Json newSettings() {
    return json::Json{{"defaultFormatId", "text"}};
}

// The pointer refers to text inside the entry, so it is good only while that entry is neither
// changed nor destroyed. An entry that is no object or has no text id gives null.
const std::string* textId(const json::Json& entry) {
    if (!entry.is_object()) return nullptr;
    const auto id = entry.find("id");
    return id != entry.end() && id->is_string() ? id->get_ptr<const std::string*>() : nullptr;
}

// Entries without a text id stay in the history but cannot be found by id. The stored iterators
// remain valid when other list entries are added or removed, and a multimap is used because a
// loaded history may repeat an id.
void index(std::unordered_multimap<std::string, std::list<json::Json>::iterator>& byId,
           std::list<json::Json>::iterator entry) {
    if (const std::string* id = textId(*entry)) byId.emplace(*id, entry);
}

}  // namespace

AccountStore::AccountStore(std::shared_ptr<StateFile> file) : file_(std::move(file)) {
    if (!file_) return;
    json::Json stored = file_->section("users");
    if (stored.is_null()) return;
    if (!stored.is_object()) throw StandinError("cannot read the account state: no \"users\" object");
    for (auto& [userId, value] : stored.items()) {
        if (!value.is_object() || (value.contains("history") && !value["history"].is_array())) {
            throw StandinError("cannot read the account state: the account of \"" + userId +
                               "\" is not an object with a \"history\" array");
        }
        // The lock is not needed here, since no other thread can use the store during its
        // construction. Sections absent from the file keep the defaults of a new account.
        Account& account = accountLocked(userId);
        if (value.contains("settings")) account.settings = std::move(value["settings"]);
        if (value.contains("customWords")) account.customWords = std::move(value["customWords"]);
        if (!value.contains("history")) continue;
        for (json::Json& entry : value["history"]) {
            // Appending keeps the order of the file, whereas new entries go to the front.
            account.history.push_back(std::move(entry));
            index(account.historyById, std::prev(account.history.end()));
        }
    }
}

// Finds or creates an account. The user order is extended in the same step because saving walks
// that list and looks up each name in the map.
AccountStore::Account& AccountStore::accountLocked(const std::string& userId) {
    const auto [found, added] = accounts_.try_emplace(userId);
    if (added) {
        found->second.settings = newSettings();
        found->second.customWords = json::Json::array();
        userOrder_.push_back(userId);
    }
    return found->second;
}

bool AccountStore::eraseEntry(Account& account, std::string_view id) {
    const auto [first, last] = account.historyById.equal_range(std::string(id));
    if (first == last) return false;
    // Every entry with this id goes, not just the first. The list is cleared before the index
    // because the index holds the iterators needed to do it.
    for (auto it = first; it != last; ++it) account.history.erase(it->second);
    account.historyById.erase(first, last);
    return true;
}

// Rewrites all accounts, in the order in which they were first seen, so the cost of one change
// grows with the total state.
void AccountStore::saveLocked() const {
    if (!file_) return;
    json::Json users = json::Json::object();
    for (const std::string& userId : userOrder_) {
        const Account& account = accounts_.at(userId);
        json::Json history = json::Json::array();
        for (const json::Json& entry : account.history) history.push_back(entry);
        users[userId] = json::Json{{"settings", account.settings},
                                   {"customWords", account.customWords},
                                   {"history", std::move(history)}};
    }
    file_->store("users", users);
}

json::Json AccountStore::bootstrap(const std::string& userId) {
    std::lock_guard lock(mutex_);
    // An unknown user gets a new account in memory. Nothing is saved here, so it reaches the file
    // with the next change that is.
    const Account& account = accountLocked(userId);
    json::Json history = json::Json::array();
    for (const json::Json& entry : account.history) history.push_back(entry);
    return json::Json{{"userId", userId},
                      {"settings", account.settings},
                      {"customWords", account.customWords},
                      {"history", std::move(history)}};
}

json::Json AccountStore::updateSettings(const std::string& userId, json::Json settings,
                                        std::string updatedAt) {
    std::lock_guard lock(mutex_);
    // Overwrites any time already present, so the stored time is the one passed in. The new
    // settings replace the old ones whole, without merging.
    settings["updatedAt"] = std::move(updatedAt);
    accountLocked(userId).settings = settings;
    saveLocked();
    return settings;
}

json::Json AccountStore::replaceCustomWords(const std::string& userId, json::Json words) {
    std::lock_guard lock(mutex_);
    accountLocked(userId).customWords = words;
    saveLocked();
    return json::Json{{"words", std::move(words)}};
}

json::Json AccountStore::upsertHistoryEntry(const std::string& userId, json::Json entry) {
    std::lock_guard lock(mutex_);
    Account& account = accountLocked(userId);
    // The routes accept only entries with a text id.
    if (const std::string* id = textId(entry)) eraseEntry(account, *id);
    // An entry sent again moves to the front: with the history A, B, sending B gives B, A. It is
    // copied because the caller gets the entry back.
    account.history.push_front(entry);
    index(account.historyById, account.history.begin());
    saveLocked();
    return entry;
}

bool AccountStore::deleteHistoryEntry(const std::string& userId, std::string_view id) {
    std::lock_guard lock(mutex_);
    // When nothing was erased the file is left alone, even if the lookup has just created the
    // account.
    if (!eraseEntry(accountLocked(userId), id)) return false;
    saveLocked();
    return true;
}

}  // namespace parlendo::standin
