#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/StateFile.h"
#include "support/Json.h"

namespace parlendo::standin {

// The accounts of the stand-in's users, in memory and, when a state file is given, also as its
// member "users" (stored after every change) so that a run survives a restart. An account that was
// never written reads as a new one: settings {"defaultFormatId":"text"}, no words, no history.
// Values are kept as the JSON the clients sent; the history is newest first. Thread-safe.
class AccountStore {
  public:
    // Throws StandinError when the file holds "users" that are not a stored state.
    explicit AccountStore(std::shared_ptr<StateFile> file);

    // {"userId","settings","customWords","history"}.
    json::Json bootstrap(const std::string& userId);
    // Stores the settings with "updatedAt" and returns them as stored.
    json::Json updateSettings(const std::string& userId, json::Json settings, std::string updatedAt);
    // Replaces the whole list and returns {"words":[...]}.
    json::Json replaceCustomWords(const std::string& userId, json::Json words);
    // Creates or replaces the entry with its id and moves it to the front; returns it as stored.
    json::Json upsertHistoryEntry(const std::string& userId, json::Json entry);
    // Removes the entry; true when there was one.
    bool deleteHistoryEntry(const std::string& userId, std::string_view id);

  private:
    // The history is a list indexed by id, so that an upload or a deletion costs the same
    // however long it is; a client that was offline for long sends tens of thousands in a row.
    struct Account {
        json::Json settings;
        json::Json customWords;
        std::list<json::Json> history;  // newest first
        // Entries whose id is text; an entry stored with another id can never be matched.
        std::unordered_multimap<std::string, std::list<json::Json>::iterator> historyById;
    };

    Account& accountLocked(const std::string& userId);
    // Takes out every entry with the id; false when there was none.
    static bool eraseEntry(Account& account, std::string_view id);
    void saveLocked() const;

    const std::shared_ptr<StateFile> file_;
    std::mutex mutex_;
    std::unordered_map<std::string, Account> accounts_;
    std::vector<std::string> userOrder_;  // as first written, the order of the state file
};

}  // namespace parlendo::standin
