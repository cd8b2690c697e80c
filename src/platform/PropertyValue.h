/*
 * Holds one value of a fixed set of kinds; arrays and dictionaries contain further values, so one
 * value can be a whole tree. The constructor used picks the kind, and readers get it back without
 * conversion.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "support/Bytes.h"
#include "support/Date.h"

namespace parlendo {

// A property-list value: what user defaults store.
class PropertyValue;
using PropertyArray = std::vector<PropertyValue>;
using PropertyDictionary = std::map<std::string, PropertyValue>;

class PropertyValue {
public:
    using Variant = std::variant<bool, std::int64_t, double, std::string, Bytes, Date, PropertyArray,
                                 PropertyDictionary>;

    // There is no null kind: a default value is the Boolean false.
    PropertyValue() : value_(false) {}
    PropertyValue(bool v) : value_(v) {}
    // Without this overload an int would be ambiguous between bool, std::int64_t and double.
    PropertyValue(int v) : value_(std::int64_t{v}) {}
    PropertyValue(std::int64_t v) : value_(v) {}
    PropertyValue(double v) : value_(v) {}
    // Without this overload a literal would become a bool, since pointer-to-bool beats the
    // conversion to std::string. v must not be null.
    PropertyValue(const char* v) : value_(std::string(v)) {}
    PropertyValue(std::string v) : value_(std::move(v)) {}
    PropertyValue(Bytes v) : value_(std::move(v)) {}
    PropertyValue(Date v) : value_(v) {}
    PropertyValue(PropertyArray v) : value_(std::move(v)) {}
    PropertyValue(PropertyDictionary v) : value_(std::move(v)) {}

    template <typename T>
    bool is() const { return std::holds_alternative<T>(value_); }
    // Null when another kind is held; the pointer refers into this value.
    template <typename T>
    const T* getIf() const { return std::get_if<T>(&value_); }
    const Variant& variant() const { return value_; }

    // Kinds must match too: integer 1 equals neither 1.0 nor true.
    bool operator==(const PropertyValue& other) const { return value_ == other.value_; }

private:
    Variant value_;
};

}  // namespace parlendo
