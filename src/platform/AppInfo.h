#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/PropertyValue.h"

namespace parlendo {

// The application's identity: the values of its Info.plist (read by linux/InfoPlist.h).
class AppInfo {
  public:
    AppInfo() = default;
    explicit AppInfo(PropertyDictionary info) : info_(std::move(info)) {}

    // "CFBundleIdentifier" when it is text.
    std::optional<std::string> bundleIdentifier() const;
    std::optional<std::string> shortVersion() const;  // "CFBundleShortVersionString"
    std::optional<std::string> buildVersion() const;  // "CFBundleVersion"
    std::optional<PropertyValue> value(std::string_view key) const;
    // The value when it is text.
    std::optional<std::string> string(std::string_view key) const;

  private:
    PropertyDictionary info_;
};

}  // namespace parlendo
