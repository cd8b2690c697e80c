/*
 * Answers identity queries from one property dictionary; the three named getters go through
 * string(), so a missing key and a value that is not text both come back as nullopt.
 */
#include "platform/AppInfo.h"

namespace parlendo {

std::optional<std::string> AppInfo::bundleIdentifier() const {
    return string("CFBundleIdentifier");
}

std::optional<std::string> AppInfo::shortVersion() const {
    return string("CFBundleShortVersionString");
}

std::optional<std::string> AppInfo::buildVersion() const {
    return string("CFBundleVersion");
}

// Unlike string(), this accepts a value of another type, so nullopt here means the key is absent.
std::optional<PropertyValue> AppInfo::value(std::string_view key) const {
    const auto it = info_.find(std::string(key));
    if (it == info_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> AppInfo::string(std::string_view key) const {
    const auto it = info_.find(std::string(key));
    if (it == info_.end()) return std::nullopt;
    if (const std::string* text = it->second.getIf<std::string>()) return *text;
    return std::nullopt;
}

}  // namespace parlendo
