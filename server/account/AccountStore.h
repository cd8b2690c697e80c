#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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
    json::Json& accountLocked(const std::string& userId);
    void saveLocked() const;

    const std::shared_ptr<StateFile> file_;
    std::mutex mutex_;
    json::Json users_ = json::Json::object();  // user id -> account
};

}  // namespace parlendo::standin
