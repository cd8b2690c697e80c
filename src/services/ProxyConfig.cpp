#include "services/ProxyConfig.h"

#include <curl/curl.h>

#include <memory>

namespace parlendo {
namespace {

bool isHttpUrl(const std::string& text) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    const std::string_view name(scheme);
    const bool http = name == "http" || name == "https";  // curl returns the scheme lower-cased
    curl_free(scheme);
    return http;
}

}  // namespace

std::string ProxyConfig::baseURL() const {
    if (appGroupDefaults_ != nullptr) {
        if (const std::optional<PropertyValue> value = appGroupDefaults_->object(kBaseUrlKey)) {
            if (const std::string* text = value->getIf<std::string>(); text != nullptr && isHttpUrl(*text)) {
                return *text;
            }
        }
    }
    return std::string(kDefaultBaseUrl);
}

}  // namespace parlendo
