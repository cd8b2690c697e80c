#include "app/workflow/SensitiveAppRoutingHook.h"

#include <utility>

#include "support/Text.h"

namespace parlendo {

const std::vector<std::string>& SensitiveAppRoutingHook::defaultCopyOnlyBundles() {
    static const std::vector<std::string> bundles{
        "com.agilebits",
        "com.1password",
        "com.lastpass",
        "com.bitwarden",
        "com.apple.keychainaccess",
        "com.apple.systempreferences",
    };
    return bundles;
}

SensitiveAppRoutingHook::SensitiveAppRoutingHook(std::vector<std::string> copyOnlyBundles)
    : copyOnlyBundles_(std::move(copyOnlyBundles)) {}

std::optional<WorkflowRouteDecision> SensitiveAppRoutingHook::route(std::string_view text,
                                                                    const WorkflowSnapshot& snapshot) {
    (void)text;
    if (!snapshot.hostAppBundleId) return std::nullopt;
    // Bundle identifiers are ASCII names: a byte-wise prefix test on the lower-cased form.
    const std::string bundle = text::lowercased(*snapshot.hostAppBundleId);
    for (const std::string& prefix : copyOnlyBundles_) {
        if (bundle.starts_with(prefix)) {
            return WorkflowRouteDecision{WorkflowDeliveryAction::copyOnly,
                                         std::string(kReasonPrefix) + bundle};
        }
    }
    return std::nullopt;
}

}  // namespace parlendo
