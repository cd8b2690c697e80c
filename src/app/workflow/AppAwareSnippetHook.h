#pragma once

#include <string>
#include <string_view>

#include "app/workflow/SnippetExpander.h"
#include "app/workflow/WorkflowHook.h"

namespace parlendo {

class PipelineLog;
class SharedStorage;

// Expands the stored snippet packs that suit the host application. The packs are read afresh
// on every call, so an edit in the settings takes effect with the next delivery.
class AppAwareSnippetHook final : public WorkflowHook {
  public:
    static constexpr std::string_view kId = "workflow.app.snippets";

    // A text that the packs would grow past its bound is delivered unexpanded, with a warning.
    AppAwareSnippetHook(SharedStorage& storage, PipelineLog& log,
                        SnippetExpander expander = SnippetExpander());

    std::string_view id() const noexcept override { return kId; }
    std::string transform(std::string_view text, const WorkflowSnapshot& snapshot) override;

  private:
    SharedStorage& storage_;
    PipelineLog& log_;
    const SnippetExpander expander_;
};

}  // namespace parlendo
