#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace parlendo {

enum class ClerkLogLevel { error, warning, info, debug, verbose };

// The configuration handed to the sign-in client together with the publishable key. The launch
// routine and the gate pass the identical set. Telemetry, the proxy URL, watch connectivity, the
// log handler and the middleware lists are accepted for fidelity and change nothing in this
// client: it talks only to the host its publishable key names.
struct ClerkOptions {
    ClerkLogLevel logLevel = ClerkLogLevel::error;
    bool telemetryEnabled = true;
    std::string keychainService = "com.tessaro.mac";
    std::optional<std::string> keychainAccessGroup;
    std::optional<std::string> proxyUrl;
    std::string redirectUrl = "parlendo://callback";
    std::string callbackUrlScheme = "parlendo";
    bool watchConnectivityEnabled = false;
    bool hasLoggerHandler = false;
    std::vector<std::string> requestMiddleware;
    std::vector<std::string> responseMiddleware;
    // How long a browser sign-in waits for its redirect before giving up.
    std::chrono::milliseconds browserCallbackTimeout{std::chrono::minutes(5)};

    bool operator==(const ClerkOptions&) const = default;
};

}  // namespace parlendo
