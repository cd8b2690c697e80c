#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/AppInfo.h"

namespace parlendo {

// The Info.plist key of the sign-in service's publishable key; its presence turns sign-in on.
inline constexpr std::string_view kPublishableKeyInfoPlistKey = "ClerkPublishableKey";

// A configured Info.plist text: the value trimmed of white space and line breaks, or nothing when
// it is missing, not text, empty, an unexpanded build variable ("$(...)") or a placeholder
// containing "REPLACE" in any letter case.
std::optional<std::string> infoPlistString(const AppInfo& info, std::string_view key);

}  // namespace parlendo
