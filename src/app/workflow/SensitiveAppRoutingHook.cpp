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
        // The same kinds of program on a Linux desktop, as the front application reports them:
        // by desktop entry id, or by window class where no entry names the window.
        // Password managers.
        "org.keepassxc",
        "keepass",
        "bitwarden",
        "1password",
        "org.gnome.world.secrets",
        // Keyring managers.
        "org.gnome.seahorse",
        "seahorse",
        "org.kde.kwalletmanager",
        "kwalletmanager",
        // System settings.
        "gnome-control-center",
        "org.gnome.settings",
        "systemsettings",
        "org.kde.systemsettings",
        "xfce-settings-manager",
        "xfce4-settings-manager",
        "cinnamon-settings",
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
