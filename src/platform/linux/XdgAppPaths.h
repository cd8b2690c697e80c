#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/AppPaths.h"

namespace parlendo {

// Reads an environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The folders of the XDG base-directory rules: Application Support is $XDG_DATA_HOME
// (~/.local/share), the defaults live in $XDG_CONFIG_HOME/parlendo (~/.config/parlendo). An empty
// or relative XDG value is ignored, as the rules ask; so is an empty or relative HOME.
AppPaths xdgAppPaths(const EnvironmentLookup& environment);

// As above from the process environment; without a HOME, the home folder of the user's account.
AppPaths xdgAppPathsOfProcess();

}  // namespace parlendo
