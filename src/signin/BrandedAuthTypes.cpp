/*
 * Turns an auth mode into its label and back; the lookup matches exactly, so "sign in" in lower
 * case finds none.
 */
#include "signin/BrandedAuthTypes.h"

namespace parlendo {

std::string_view rawValue(BrandedAuthMode mode) {
    return mode == BrandedAuthMode::createAccount ? "Create account" : "Sign in";
}

std::optional<BrandedAuthMode> brandedAuthMode(std::string_view raw) {
    for (const BrandedAuthMode mode : kAllBrandedAuthModes) {
        if (rawValue(mode) == raw) return mode;
    }
    return std::nullopt;
}

}  // namespace parlendo
