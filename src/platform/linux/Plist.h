#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PropertyValue.h"

// Property-list files (libplist). The format cannot hold everything a PropertyValue can:
// - text loses the control characters XML 1.0 forbids (all below U+0020 but tab, line feed and
//   carriage return), and invalid UTF-8 is replaced by U+FFFD;
// - dates keep whole seconds (rounded down) between 1932-12-13 and 2069-01-19 (the reader's
//   32-bit seconds since 2001), later or earlier ones are clamped to that range;
// - integers are signed 64-bit; a file's unsigned values above that read as their 64-bit pattern.
namespace parlendo::plist {

// The XML property list of the value.
std::string toXml(const PropertyValue& root);
// Hands the XML property list of the dictionary to write, which must not keep the text: a
// domain's file is written from the text the library makes, without a copy of it.
void writeXml(const PropertyDictionary& root, const std::function<void(std::string_view)>& write);

// Reads an XML or binary property list; nothing when the text is not one, nests arrays and
// dictionaries more than 512 levels deep, is a binary list of more than 65 536 values (shared
// objects counted at each use) or with a key holding U+0000, or holds nothing this program can
// represent. Elements of kinds it cannot represent (keyed-archive UIDs) are left out.
std::optional<PropertyValue> parse(std::string_view text);

// The value as a property-list file gives it back (the limits above applied).
PropertyValue storable(const PropertyValue& value);

}  // namespace parlendo::plist
