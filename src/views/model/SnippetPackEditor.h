#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/SnippetPack.h"
#include "storage/SharedStorage.h"
#include "support/Executor.h"
#include "support/Published.h"

namespace parlendo {

struct SnippetEditorState {
    std::vector<SnippetPack> snippetPacks;
    bool hasLoadedSnippets = false;
    bool isLoadingSnippets = true;  // the sheet opens showing the spinner
    bool snippetsDirty = false;
    std::string snippetsStatus;
    bool operator==(const SnippetEditorState&) const = default;
};

// The Snippet Packs card of the settings sheet without its widgets: an in-memory copy of the
// stored packs that the user edits, and the load, reload, reset and save through the storage.
//
// Main thread only. A load is posted to the main executor, so the card draws its spinner first.
// Texts from the widgets are made valid UTF-8 as they arrive, so that the store can take them.
class SnippetPackEditor {
  public:
    static constexpr std::string_view kDescription =
        "Token macros for reusable output. Supported template variables: `{{date}}`, `{{time}}`, "
        "`{{appName}}`, `{{appBundle}}`, `{{newline}}`.";
    static constexpr std::string_view kLoading = "Loading snippets...";
    static constexpr std::string_view kEmpty = "No snippets yet.";
    static constexpr std::string_view kAdded = "Added snippet.";
    static constexpr std::string_view kRemoved = "Removed snippet.";
    static constexpr std::string_view kReloaded = "Reloaded from storage.";
    static constexpr std::string_view kReset = "Reset to default snippet packs.";
    static constexpr std::string_view kSaveFailed = "Snippet packs could not be saved; your edits are kept.";
    static constexpr std::string_view kSaveTitle = "Save Snippets";
    static constexpr std::string_view kSavedTitle = "Saved";

    struct ContextChoice {
        SnippetContext context;
        std::string_view title;
    };
    static constexpr std::array<ContextChoice, 5> kContextChoices{{
        {SnippetContext::all, "All Apps"},
        {SnippetContext::email, "Email Apps"},
        {SnippetContext::messages, "Messaging Apps"},
        {SnippetContext::social, "Social Apps"},
        {SnippetContext::appBundle, "Specific App"},
    }};

    SnippetPackEditor(SharedStorage& storage, MainExecutor& main);
    ~SnippetPackEditor();
    SnippetPackEditor(const SnippetPackEditor&) = delete;
    SnippetPackEditor& operator=(const SnippetPackEditor&) = delete;

    const Published<SnippetEditorState>& state() const { return state_; }
    [[nodiscard]] Published<SnippetEditorState>::Subscription subscribe(
        Published<SnippetEditorState>::Handler handler) {
        return state_.subscribe(std::move(handler));
    }

    // "Save Snippets" while dirty, else "Saved" (and disabled).
    std::string_view saveButtonTitle() const;
    bool canSave() const { return state_.get().snippetsDirty; }
    // The bundle-prefix field shows only for the "Specific App" context.
    static bool showsBundlePrefix(const SnippetPack& pack) {
        return pack.context == SnippetContext::appBundle;
    }
    // "Saved N snippet pack(s)."
    static std::string savedStatus(std::size_t count);

    // Reads the stored packs; done (when given) runs on the main thread once they are shown.
    void loadSnippets(std::function<void()> done = {});
    void addSnippet();
    void removeSnippet(const Uuid& id);
    void reloadSnippets();
    void resetSnippetsToDefaults();
    void saveSnippets();

    // Edits of one row, by its pack's id; an unknown id changes nothing.
    void setName(const Uuid& id, std::string_view text);
    void setTrigger(const Uuid& id, std::string_view text);
    void setReplacement(const Uuid& id, std::string_view text);
    void setContext(const Uuid& id, SnippetContext context);
    void setAppBundlePrefix(const Uuid& id, std::string_view text);
    void setEnabled(const Uuid& id, bool enabled);

  private:
    template <typename Change>
    void update(Change&& change) {
        SnippetEditorState next = state_.get();
        change(next);
        state_.set(std::move(next));
    }
    // Replaces the list; marks the editor dirty when the list changed after a completed load.
    void changePacks(std::vector<SnippetPack> packs);
    void editPack(const Uuid& id, const std::function<void(SnippetPack&)>& edit);
    void setStatus(std::string status);

    SharedStorage& storage_;
    MainExecutor& main_;
    Published<SnippetEditorState> state_;
    std::shared_ptr<SnippetPackEditor*> self_ = std::make_shared<SnippetPackEditor*>(this);
};

}  // namespace parlendo
