#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PropertyValue.h"

namespace parlendo {

// The application's identity: the values of its Info.plist.
class AppInfo {
public:
    AppInfo() = default;
    explicit AppInfo(PropertyDictionary info) : info_(std::move(info)) {}

    // Reads the Info.plist file; a missing or unreadable file gives an empty dictionary.
    static AppInfo load(const std::filesystem::path& infoPlist);
    // The Info.plist beside the running executable.
    static AppInfo loadBesideExecutable();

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
