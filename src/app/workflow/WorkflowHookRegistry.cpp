#include "app/workflow/WorkflowHookRegistry.h"

#include <exception>
#include <utility>

namespace parlendo {

WorkflowHookRegistry::WorkflowHookRegistry(SnapshotSource makeSnapshot)
    : makeSnapshot_(std::move(makeSnapshot)) {}

void WorkflowHookRegistry::registerWorkflowHook(std::shared_ptr<WorkflowHook> hook) {
    if (!hook) return;
    // Identifiers are ASCII names: byte equality is the intended comparison.
    for (const auto& registered : hooks_) {
        if (registered->id() == hook->id()) return;
    }
    hooks_.push_back(std::move(hook));
}

// A hook that throws is treated as if it had kept the default, so one faulty hook cannot stop a
// delivery or keep the hooks after it from running. Each runner walks a copy of the list, as it
// was when the runner began, so a hook that registers another cannot upset the walk.

std::string WorkflowHookRegistry::runTransformHooks(std::string_view text) {
    if (text.empty()) return std::string();
    const WorkflowSnapshot snapshot = makeSnapshot_();
    std::string current(text);
    for (const auto& hook : std::vector(hooks_)) {
        try {
            current = hook->transform(current, snapshot);
        } catch (const std::exception&) {
        }
    }
    return current;
}

WorkflowRouteDecision WorkflowHookRegistry::runRoutingHooks(std::string_view text) {
    const WorkflowSnapshot snapshot = makeSnapshot_();
    WorkflowRouteDecision decision{WorkflowDeliveryAction::paste, "default"};
    for (const auto& hook : std::vector(hooks_)) {
        try {
            if (std::optional<WorkflowRouteDecision> chosen = hook->route(text, snapshot)) {
                decision = std::move(*chosen);
            }
        } catch (const std::exception&) {
        }
    }
    return decision;
}

void WorkflowHookRegistry::emitWorkflowEvent(const WorkflowEvent& event) {
    const WorkflowSnapshot snapshot = makeSnapshot_();
    for (const auto& hook : std::vector(hooks_)) {
        try {
            hook->handle(event, snapshot);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace parlendo
