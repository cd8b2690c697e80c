/*
 * Translates between the providers and the service's strategy names; an unrecognised name yields
 * no provider instead of a default one.
 */
#include "signin/AuthTypes.h"

namespace parlendo {

std::string_view strategyName(OAuthProvider provider) {
    return provider == OAuthProvider::apple ? "oauth_apple" : "oauth_google";
}

std::optional<OAuthProvider> providerForStrategy(std::string_view strategy) {
    if (strategy == "oauth_apple") return OAuthProvider::apple;
    if (strategy == "oauth_google") return OAuthProvider::google;
    return std::nullopt;
}

}  // namespace parlendo
