#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "support/Json.h"

namespace parlendo::standin {

// The stand-in's state kept in one JSON object in a file, so that a run survives a restart. Each
// part of the server owns one member of the object (the accounts "users", the sign-in service
// "signin") and stores it whole after each of its changes; the file is then rewritten atomically
// with every member. Only the stored member is encoded again. Thread-safe.
class StateFile {
  public:
    // Throws StandinError when the file exists but does not hold a JSON object.
    explicit StateFile(std::filesystem::path path);

    // The member as the file held it at the start or as last stored; null when there is none.
    json::Json section(std::string_view name) const;
    // Replaces the member and rewrites the file; throws StandinError when it cannot be written.
    void store(std::string_view name, const json::Json& value);

  private:
    const std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> encoded_;  // member -> its JSON text
};

}  // namespace parlendo::standin
