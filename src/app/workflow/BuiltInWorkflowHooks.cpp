/*
 * Builds a new set of hooks on each call; the snippet and audit hooks keep references to what they
 * are given, and the expander is moved into the snippet hook.
 */
#include "app/workflow/BuiltInWorkflowHooks.h"

#include <utility>

#include "app/workflow/AppAwareSnippetHook.h"
#include "app/workflow/SensitiveAppRoutingHook.h"
#include "app/workflow/WhitespaceCompactionHook.h"
#include "app/workflow/WorkflowAuditHook.h"

namespace parlendo {

std::vector<std::shared_ptr<WorkflowHook>> makeBuiltInWorkflowHooks(SharedStorage& storage, PipelineLog& log,
                                                                    SnippetExpander expander) {
    // Registering a second set adds nothing, because the registry keeps the first hook of each id.
    return {
        std::make_shared<AppAwareSnippetHook>(storage, log, std::move(expander)),
        std::make_shared<SensitiveAppRoutingHook>(),
        std::make_shared<WhitespaceCompactionHook>(),
        std::make_shared<WorkflowAuditHook>(log),
    };
}

}  // namespace parlendo
