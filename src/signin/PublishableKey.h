#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parlendo {

// The frontend host a publishable key names: "pk_test_" or "pk_live_", then the base64 of
// "<host>$" (padding optional). Nothing when the key is not shaped so.
std::optional<std::string> frontendApiHost(std::string_view publishableKey);

// The base URL of that host: https, or plain http for a loopback host (127.0.0.1, ::1,
// localhost, with or without a port), which only the local stand-in can be.
std::optional<std::string> frontendApiBaseUrl(std::string_view publishableKey);

// Whether the sign-in may hand the address to the desktop's browser: an https address, or an http
// one of a loopback host, and nothing but printable ASCII.
bool isWebAddress(std::string_view url);

// The key that names a host, as the service writes it (unpadded).
std::string publishableKeyForHost(std::string_view host, bool live = false);

}  // namespace parlendo
