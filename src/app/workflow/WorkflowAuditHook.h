#pragma once

#include <string_view>

#include "app/workflow/WorkflowHook.h"

namespace parlendo {

class PipelineLog;

// Writes one "mac.workflow.event" record per event to the diagnostics log: the snapshot's fields
// and the event's values, never the dictated text itself.
class WorkflowAuditHook final : public WorkflowHook {
  public:
    static constexpr std::string_view kId = "workflow.audit.log";
    static constexpr std::string_view kEvent = "mac.workflow.event";
    static constexpr std::string_view kCategory = "workflow";

    explicit WorkflowAuditHook(PipelineLog& log) : log_(log) {}

    std::string_view id() const noexcept override { return kId; }
    void handle(const WorkflowEvent& event, const WorkflowSnapshot& snapshot) override;

  private:
    PipelineLog& log_;
};

}  // namespace parlendo
