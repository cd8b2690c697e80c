#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PropertyValue.h"

namespace parlendo {

// One defaults domain: a thread-safe key-value store of property-list values, with the typed
// accessors and the conversions of the platform's user defaults:
//   boolValue:    Boolean as is; a number != 0; a text "YES"/"true" (any case) or whose leading
//                 integer is != 0; anything else false
//   integerValue: a number truncated (saturating); Boolean 0/1; a text's leading integer; else 0
//   doubleValue:  a number; Boolean 0/1; a text's leading number; else 0
//   stringValue:  a text, or a number's text form; nothing otherwise
//   dataValue, arrayValue, dictionaryValue: only their own kind
// Every write is persisted before it returns, unless the store says otherwise; synchronize() then
// waits for it.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The raw stored value, or nothing when absent.
    virtual std::optional<PropertyValue> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, PropertyValue value) = 0;
    virtual void remove(std::string_view key) = 0;
    // Every stored key and value.
    virtual PropertyDictionary dictionaryRepresentation() const = 0;
    // Whether every change so far is saved; a store that keeps changes it could not save tries
    // once more first. A store that lives in memory only has nothing to save.
    virtual bool synchronize() { return true; }

    bool boolValue(std::string_view key) const;
    std::int64_t integerValue(std::string_view key) const;
    double doubleValue(std::string_view key) const;
    std::optional<std::string> stringValue(std::string_view key) const;
    std::optional<Bytes> dataValue(std::string_view key) const;
    std::optional<PropertyArray> arrayValue(std::string_view key) const;
    std::optional<PropertyDictionary> dictionaryValue(std::string_view key) const;
};

}  // namespace parlendo
