#include "app/workflow/AppAwareSnippetHook.h"

#include <utility>

#include "diagnostics/PipelineLog.h"
#include "storage/SharedStorage.h"

namespace parlendo {

AppAwareSnippetHook::AppAwareSnippetHook(SharedStorage& storage, PipelineLog& log, SnippetExpander expander)
    : storage_(storage), log_(log), expander_(std::move(expander)) {}

std::string AppAwareSnippetHook::transform(std::string_view text, const WorkflowSnapshot& snapshot) {
    if (text.empty()) return std::string();
    // Read on every call: the storage falls back to the default packs when nothing usable is stored.
    const std::vector<SnippetPack> packs = storage_.loadSnippetPacks();
    if (std::optional<std::string> expanded = expander_.expand(packs, text, snapshot))
        return std::move(*expanded);
    // Half-expanded chains would deliver a text nobody wrote; the dictated text goes out whole.
    log_.log("workflow.snippets.growthLimited", PipelineLogLevel::warning, "workflow", std::nullopt,
             "Snippet packs would grow the text beyond its limit; the text was left as it was",
             {{"textBytes", PipelineLogValue::integer(static_cast<std::int64_t>(text.size()))},
              {"packCount", PipelineLogValue::integer(static_cast<std::int64_t>(packs.size()))}},
             LogSite("transform(_:snapshot:)"));
    return std::string(text);
}

}  // namespace parlendo
