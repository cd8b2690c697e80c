#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/AppInfo.h"

namespace parlendo {

// A configured Info.plist text: the value trimmed of white space and line breaks, or nothing when
// it is missing, not text, empty, an unexpanded build variable ("$(...)") or a placeholder
// containing "REPLACE" in any letter case.
std::optional<std::string> infoPlistString(const AppInfo& info, std::string_view key);

}  // namespace parlendo
