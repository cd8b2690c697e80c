#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workflow/WorkflowHook.h"

namespace parlendo {

// Keeps dictated text out of password managers and system settings: for a host whose lower-cased
// bundle identifier starts with one of the prefixes, the text is only copied, with the reason
// "sensitiveTargetApp:" and that identifier.
class SensitiveAppRoutingHook final : public WorkflowHook {
  public:
    static constexpr std::string_view kId = "workflow.app.routing";
    static constexpr std::string_view kReasonPrefix = "sensitiveTargetApp:";

    // The built-in list: password managers, the keychain or keyring manager and the system
    // settings, by their macOS bundle identifiers and their Linux desktop ids and window classes.
    static const std::vector<std::string>& defaultCopyOnlyBundles();

    // copyOnlyBundles: lower-case bundle-identifier prefixes, tried in order.
    explicit SensitiveAppRoutingHook(std::vector<std::string> copyOnlyBundles = defaultCopyOnlyBundles());

    std::string_view id() const noexcept override { return kId; }
    std::optional<WorkflowRouteDecision> route(std::string_view text,
                                               const WorkflowSnapshot& snapshot) override;

    const std::vector<std::string>& copyOnlyBundles() const noexcept { return copyOnlyBundles_; }

  private:
    const std::vector<std::string> copyOnlyBundles_;
};

}  // namespace parlendo
