#pragma once

#include <string>
#include <string_view>

#include "platform/UserDefaults.h"

namespace parlendo {

// Where the dictation server is. Read afresh at every request, so a changed override applies
// from the next request on.
class ProxyConfig {
  public:
    static constexpr std::string_view kSuiteName = "group.com.tessaro.parlendo";
    static constexpr std::string_view kBaseUrlKey = "proxy_base_url";
    static constexpr std::string_view kDefaultBaseUrl = "https://dictation.parlendo.app";

    // appGroupDefaults: the suite kSuiteName, or nullptr when it cannot be opened.
    explicit ProxyConfig(const UserDefaults* appGroupDefaults) : appGroupDefaults_(appGroupDefaults) {}

    // The override stored as text under kBaseUrlKey, exactly as written, when it is an absolute
    // http or https URL; the built-in default otherwise (no override, another kind of value, an
    // empty or malformed text, or another scheme, which would let requests carrying the device
    // and session tokens go somewhere other than an HTTP server).
    std::string baseURL() const;

  private:
    const UserDefaults* appGroupDefaults_;
};

}  // namespace parlendo
