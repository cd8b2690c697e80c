#include "app/workflow/AppAwareSnippetHook.h"

#include <utility>

#include "storage/SharedStorage.h"

namespace parlendo {

AppAwareSnippetHook::AppAwareSnippetHook(SharedStorage& storage, SnippetExpander expander)
    : storage_(storage), expander_(std::move(expander)) {}

std::string AppAwareSnippetHook::transform(std::string_view text, const WorkflowSnapshot& snapshot) {
    if (text.empty()) return std::string();
    // Read on every call: the storage falls back to the default packs when nothing usable is stored.
    return expander_.expand(storage_.loadSnippetPacks(), text, snapshot);
}

}  // namespace parlendo
