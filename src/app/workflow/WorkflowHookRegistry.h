#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/workflow/WorkflowEvent.h"
#include "app/workflow/WorkflowHook.h"
#include "app/workflow/WorkflowRouteDecision.h"
#include "app/workflow/WorkflowSnapshot.h"

namespace parlendo {

// The registered workflow hooks and the three runners over them. Owned by the application state
// and used on its (main) thread only. Each runner takes one snapshot from the source before it
// looks at the hooks (the transform runner skips it for an empty text) and passes that same
// snapshot to every hook it calls.
class WorkflowHookRegistry {
  public:
    using SnapshotSource = std::function<WorkflowSnapshot()>;

    explicit WorkflowHookRegistry(SnapshotSource makeSnapshot);
    WorkflowHookRegistry(const WorkflowHookRegistry&) = delete;
    WorkflowHookRegistry& operator=(const WorkflowHookRegistry&) = delete;

    // Appends the hook, unless one with the same id is registered already: then the first stays
    // and nothing changes. A null hook is ignored.
    void registerWorkflowHook(std::shared_ptr<WorkflowHook> hook);
    // In registration order; the list only grows.
    const std::vector<std::shared_ptr<WorkflowHook>>& workflowHooks() const noexcept { return hooks_; }

    // Every hook's transform in turn, each on the text the one before returned. An empty text
    // comes back empty without a snapshot or a hook call.
    std::string runTransformHooks(std::string_view text);
    // Starts from paste/"default"; every decision a hook returns replaces the current one whole,
    // so the last hook that decides wins.
    WorkflowRouteDecision runRoutingHooks(std::string_view text);
    // Tells every hook; returns once each has handled the event.
    void emitWorkflowEvent(const WorkflowEvent& event);

  private:
    SnapshotSource makeSnapshot_;
    std::vector<std::shared_ptr<WorkflowHook>> hooks_;
};

}  // namespace parlendo
