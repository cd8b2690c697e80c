#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/workflow/WorkflowEvent.h"
#include "app/workflow/WorkflowRouteDecision.h"
#include "app/workflow/WorkflowSnapshot.h"

namespace parlendo {

// An extension point between a finished text and its delivery. A hook overrides only what it
// needs; the defaults leave the text alone, make no routing decision and ignore events. The
// runners call hooks one at a time on the main thread, in registration order. Hooks should not
// throw; the runners treat a throwing call as if it had used the default.
class WorkflowHook {
  public:
    virtual ~WorkflowHook() = default;

    // A constant dotted lower-case name such as "workflow.app.snippets"; it identifies the hook
    // in the registry.
    virtual std::string_view id() const noexcept = 0;

    virtual std::string transform(std::string_view text, const WorkflowSnapshot& snapshot) {
        (void)snapshot;
        return std::string(text);
    }
    virtual std::optional<WorkflowRouteDecision> route(std::string_view text,
                                                       const WorkflowSnapshot& snapshot) {
        (void)text;
        (void)snapshot;
        return std::nullopt;
    }
    virtual void handle(const WorkflowEvent& event, const WorkflowSnapshot& snapshot) {
        (void)event;
        (void)snapshot;
    }
};

}  // namespace parlendo
