#pragma once

#include <string>
#include <string_view>

#include "app/workflow/WorkflowHook.h"

namespace parlendo {

// Cleans the spacing of every delivered text (after the snippets have been expanded).
class WhitespaceCompactionHook final : public WorkflowHook {
  public:
    static constexpr std::string_view kId = "workflow.whitespace.compaction";

    std::string_view id() const noexcept override { return kId; }
    std::string transform(std::string_view text, const WorkflowSnapshot& snapshot) override;
};

}  // namespace parlendo
