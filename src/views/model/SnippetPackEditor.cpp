/*
 * Edits an in-memory copy of the snippet packs and moves it to and from storage. Row edits,
 * additions and removals each build a changed copy of the list and hand it to changePacks, which
 * decides whether the editor becomes dirty. Reload, reset and save all finish with a posted load,
 * which refreshes the list, clears the dirty flag and then runs a callback that sets the status
 * text.
 */
#include "views/model/SnippetPackEditor.h"

#include <fmt/format.h>

#include "support/Text.h"

namespace parlendo {
namespace {

// Invalid UTF-8 becomes U+FFFD, as it would in the platform's strings.
std::string encodable(std::string_view text) {
    // Valid text is copied as it is; only invalid text takes the trip through UTF-32 that
    // substitutes the bad parts.
    if (text::isValidUtf8(text)) return std::string(text);
    return text::toUtf8(text::toUtf32(text));
}

// The random id matters because edits and removals find their row by id alone.
SnippetPack newPack() {
    return SnippetPack{.id = Uuid::random(),
                       .name = "New Snippet",
                       .trigger = "[[token]]",
                       .replacement = "",
                       .context = SnippetContext::all,
                       .appBundlePrefix = "",
                       .isEnabled = true};
}

}  // namespace

SnippetPackEditor::SnippetPackEditor(SharedStorage& storage, MainExecutor& main)
    : storage_(storage), main_(main) {}

SnippetPackEditor::~SnippetPackEditor() = default;

std::string_view SnippetPackEditor::saveButtonTitle() const {
    return state_.get().snippetsDirty ? kSaveTitle : kSavedTitle;
}

std::string SnippetPackEditor::savedStatus(std::size_t count) {
    return fmt::format("Saved {} snippet pack(s).", count);
}

void SnippetPackEditor::changePacks(std::vector<SnippetPack> packs) {
    // Setting a field to the value it already has stops here and leaves the editor as it was. The
    // comparison is with the current list, not with storage, so switching a pack off and on again
    // still leaves it dirty.
    if (packs == state_.get().snippetPacks) return;
    update([&](SnippetEditorState& s) {
        s.snippetPacks = std::move(packs);
        // A load assigns while it is still loading and clears the flag itself.
        if (s.hasLoadedSnippets && !s.isLoadingSnippets) s.snippetsDirty = true;
    });
}

void SnippetPackEditor::setStatus(std::string status) {
    update([&](SnippetEditorState& s) { s.snippetsStatus = std::move(status); });
}

void SnippetPackEditor::loadSnippets(std::function<void()> done) {
    update([](SnippetEditorState& s) { s.isLoadingSnippets = true; });
    // The task may run after the editor is destroyed. self_ dies with the editor, so the lock then
    // fails, and neither the load nor done runs.
    main_.post([weak = std::weak_ptr(self_), done = std::move(done)] {
        const auto self = weak.lock();
        if (!self) return;
        SnippetPackEditor& editor = **self;
        std::vector<SnippetPack> packs = editor.storage_.loadSnippetPacks();
        // This must come before the flags change: with isLoadingSnippets still true, the new list
        // isn't taken for a user's edit.
        editor.changePacks(std::move(packs));
        editor.update([](SnippetEditorState& s) {
            s.hasLoadedSnippets = true;
            s.isLoadingSnippets = false;
            s.snippetsDirty = false;
        });
        // Called last, so a status set by the callback describes the list that was just loaded.
        if (done) done();
    });
}

void SnippetPackEditor::addSnippet() {
    std::vector<SnippetPack> packs = state_.get().snippetPacks;
    packs.push_back(newPack());
    changePacks(std::move(packs));
    setStatus(std::string(kAdded));
}

void SnippetPackEditor::removeSnippet(const Uuid& id) {
    std::vector<SnippetPack> packs = state_.get().snippetPacks;
    std::erase_if(packs, [&](const SnippetPack& pack) { return pack.id == id; });
    changePacks(std::move(packs));
    setStatus(std::string(kRemoved));
}

void SnippetPackEditor::reloadSnippets() {
    loadSnippets([weak = std::weak_ptr(self_)] {
        if (const auto self = weak.lock()) (*self)->setStatus(std::string(kReloaded));
    });
}

void SnippetPackEditor::resetSnippetsToDefaults() {
    storage_.saveSnippetPacks(SnippetPack::defaultPacks());
    loadSnippets([weak = std::weak_ptr(self_)] {
        if (const auto self = weak.lock()) (*self)->setStatus(std::string(kReset));
    });
}

void SnippetPackEditor::saveSnippets() {
    // On failure the dirty flag stays set, so the user can try saving again. On success the load
    // clears it.
    if (!storage_.saveSnippetPacks(state_.get().snippetPacks)) {
        // Reloading now would show the old list as if it had been saved and drop the edits.
        return setStatus(std::string(kSaveFailed));
    }
    loadSnippets([weak = std::weak_ptr(self_)] {
        if (const auto self = weak.lock())
            (*self)->setStatus(savedStatus((*self)->state_.get().snippetPacks.size()));
    });
}

void SnippetPackEditor::editPack(const Uuid& id, const std::function<void(SnippetPack&)>& edit) {
    // Edits a copy, so that changePacks can still compare the result with the old list. An unknown
    // id leaves both equal and nothing is published.
    std::vector<SnippetPack> packs = state_.get().snippetPacks;
    for (SnippetPack& pack : packs) {
        if (pack.id == id) edit(pack);
    }
    changePacks(std::move(packs));
}

void SnippetPackEditor::setName(const Uuid& id, std::string_view text) {
    editPack(id, [&](SnippetPack& pack) { pack.name = encodable(text); });
}

void SnippetPackEditor::setTrigger(const Uuid& id, std::string_view text) {
    editPack(id, [&](SnippetPack& pack) { pack.trigger = encodable(text); });
}

void SnippetPackEditor::setReplacement(const Uuid& id, std::string_view text) {
    editPack(id, [&](SnippetPack& pack) { pack.replacement = encodable(text); });
}

void SnippetPackEditor::setContext(const Uuid& id, SnippetContext context) {
    // The bundle prefix is left in place, so it's still there when the user returns to "Specific
    // App".
    editPack(id, [&](SnippetPack& pack) { pack.context = context; });
}

void SnippetPackEditor::setAppBundlePrefix(const Uuid& id, std::string_view text) {
    editPack(id, [&](SnippetPack& pack) { pack.appBundlePrefix = encodable(text); });
}

void SnippetPackEditor::setEnabled(const Uuid& id, bool enabled) {
    editPack(id, [&](SnippetPack& pack) { pack.isEnabled = enabled; });
}

}  // namespace parlendo
