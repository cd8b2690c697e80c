/*
 * Implements the UserDefaults interface over a single dictionary guarded by one mutex. Each method
 * holds the lock for its whole body and hands values out as copies, so no caller keeps a reference
 * into the map.
 */
#pragma once

#include <mutex>

#include "platform/UserDefaults.h"

namespace parlendo::fuzz {

// Defaults kept in memory only: the fuzzers feed stored values without touching files.
class MemoryDefaults final : public UserDefaults {
  public:
    std::optional<PropertyValue> object(std::string_view key) const override {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(std::string(key));
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }
    void set(std::string_view key, PropertyValue value) override {
        std::lock_guard lock(mutex_);
        values_[std::string(key)] = std::move(value);
    }
    void remove(std::string_view key) override {
        std::lock_guard lock(mutex_);
        values_.erase(std::string(key));
    }
    PropertyDictionary dictionaryRepresentation() const override {
        std::lock_guard lock(mutex_);
        return values_;
    }
    // Lets a harness that outlives one input drop what the previous input stored.
    void clear() {
        std::lock_guard lock(mutex_);
        values_.clear();
    }

  private:
    // Mutable because the const readers lock it too.
    mutable std::mutex mutex_;
    PropertyDictionary values_;
};

}  // namespace parlendo::fuzz
