#pragma once

#include <memory>
#include <vector>

#include "app/workflow/SnippetExpander.h"
#include "app/workflow/WorkflowHook.h"

namespace parlendo {

class PipelineLog;
class SharedStorage;

// The four built-in hooks in the order they are registered and run: snippets are expanded before
// white space is compacted, and the audit hook sees every event last. storage and log must
// outlive the hooks.
std::vector<std::shared_ptr<WorkflowHook>> makeBuiltInWorkflowHooks(
    SharedStorage& storage, PipelineLog& log, SnippetExpander expander = SnippetExpander());

}  // namespace parlendo
