/*
 * Chooses the base URL on each call; a missing suite, missing value, non-text value or rejected
 * URL all fall through to the default without an error.
 */
#include "services/ProxyConfig.h"

#include "services/Url.h"

namespace parlendo {

std::string ProxyConfig::baseURL() const {
    if (appGroupDefaults_ != nullptr) {
        if (const std::optional<PropertyValue> value = appGroupDefaults_->object(kBaseUrlKey)) {
            if (const std::string* text = value->getIf<std::string>();
                text != nullptr && url::isHttpUrl(*text)) {
                return *text;
            }
        }
    }
    return std::string(kDefaultBaseUrl);
}

}  // namespace parlendo
