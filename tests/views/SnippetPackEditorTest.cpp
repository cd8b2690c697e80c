/*
 * Drives a SnippetPackEditor over storage, with a main executor that the test runs by hand, and
 * checks the state the editor publishes. Storage is filled first where a test needs its own packs;
 * then the editor is made and loaded. Each load, save, reload or reset is followed by
 * main.runPending() before its result is checked, while edits show in the state at once. Reading
 * storage back shows that the state and what was stored agree.
 */
#include "views/model/SnippetPackEditor.h"

#include <gtest/gtest.h>

#include "signin/SigninFixture.h"

namespace parlendo {
namespace {

class SnippetPackEditorTest : public ::testing::Test {
  protected:
    // Reads through the editor on each call, so an editor must exist: the pointer is null until a
    // test makes one, and again after editor.reset().
    const SnippetEditorState& state() const { return editor->state().get(); }
    // Packs a test wants to see must be in storage before this call, since the load happens here.
    // runPending() finishes it, so the caller starts with a loaded, unedited state.
    void open() {
        editor = std::make_unique<SnippetPackEditor>(parts.storage, main);
        editor->loadSnippets();
        main.runPending();
    }
    // Needs at least one pack, as back() on an empty vector is undefined. addSnippet() appends, so
    // right after it this is the new pack.
    const SnippetPack& last() const { return state().snippetPacks.back(); }

    // Members are destroyed in reverse order, so the editor goes before the storage and the
    // executor it was built on. The clock likewise has to come before the parts made from it.
    ManualMainExecutor main;
    FakeClock clock;
    StorageParts parts{clock};
    std::unique_ptr<SnippetPackEditor> editor;
};

TEST_F(SnippetPackEditorTest, FirstOpeningShowsTheDefaultsClean) {
    editor = std::make_unique<SnippetPackEditor>(parts.storage, main);
    // The loading flag is set from construction on, before anything has asked for a load.
    EXPECT_TRUE(state().isLoadingSnippets);
    editor->loadSnippets();
    EXPECT_TRUE(state().isLoadingSnippets);  // the spinner is drawn before the read
    main.runPending();
    EXPECT_EQ(state().snippetPacks, SnippetPack::defaultPacks());
    EXPECT_TRUE(state().hasLoadedSnippets);
    EXPECT_FALSE(state().isLoadingSnippets);
    EXPECT_FALSE(state().snippetsDirty);
    EXPECT_EQ(state().snippetsStatus, "");
    EXPECT_EQ(editor->saveButtonTitle(), "Saved");
    EXPECT_FALSE(editor->canSave());
}

TEST_F(SnippetPackEditorTest, EditsMakeItDirtyAndSaveStoresWhatStorageKeeps) {
    const SnippetPack a{.id = Uuid::random(),
                        .name = "A",
                        .trigger = "[[a]]",
                        .replacement = "Alpha",
                        .context = SnippetContext::all,
                        .appBundlePrefix = "",
                        .isEnabled = true};
    // The copies keep the name "A"; only id and trigger differ. Edits address a pack by its id, so
    // each copy needs its own.
    SnippetPack b = a, c = a;
    b.id = Uuid::random();
    b.trigger = "[[b]]";
    c.id = Uuid::random();
    c.trigger = "[[c]]";
    ASSERT_TRUE(parts.storage.saveSnippetPacks({a, b, c}));
    open();

    editor->addSnippet();
    EXPECT_EQ(state().snippetsStatus, "Added snippet.");
    EXPECT_EQ(editor->saveButtonTitle(), "Save Snippets");
    EXPECT_EQ(last().name, "New Snippet");
    EXPECT_EQ(last().trigger, "[[token]]");
    EXPECT_EQ(last().replacement, "");
    EXPECT_EQ(last().context, SnippetContext::all);
    EXPECT_TRUE(last().isEnabled);

    // Saved without a replacement, the new pack is dropped.
    editor->saveSnippets();
    main.runPending();
    EXPECT_EQ(state().snippetPacks, (std::vector<SnippetPack>{a, b, c}));
    // The count is of the packs kept, not those submitted: four went in, and the one with an empty
    // replacement was left out.
    EXPECT_EQ(state().snippetsStatus, "Saved 3 snippet pack(s).");
    EXPECT_FALSE(state().snippetsDirty);

    // Trimmed and lower-cased after the save; invalid UTF-8 from a widget is made encodable, so
    // the save still stores.
    editor->setTrigger(a.id, "  [[a2]] \n");
    editor->setContext(a.id, SnippetContext::appBundle);
    EXPECT_TRUE(SnippetPackEditor::showsBundlePrefix(state().snippetPacks[0]));
    editor->setAppBundlePrefix(a.id, " Com.Apple.Mail ");
    // The byte C3 opens a two-byte UTF-8 sequence that never ends here. The save turns it into the
    // replacement character U+FFFD, bytes EF BF BD.
    editor->setReplacement(b.id, "caf\xC3");
    editor->setEnabled(c.id, false);
    editor->saveSnippets();
    main.runPending();
    EXPECT_EQ(state().snippetsStatus, "Saved 3 snippet pack(s).");
    EXPECT_EQ(state().snippetPacks[0].trigger, "[[a2]]");
    EXPECT_EQ(state().snippetPacks[0].appBundlePrefix, "com.apple.mail");
    EXPECT_EQ(state().snippetPacks[1].replacement, "caf\xEF\xBF\xBD");
    EXPECT_FALSE(state().snippetPacks[2].isEnabled);
    // The cleaned values are in the state as well as in storage, so what the editor shows after a
    // save is what a later load returns.
    EXPECT_EQ(parts.storage.loadSnippetPacks(), state().snippetPacks);

    // Switching the context away hides the prefix but keeps it; changing a value back still
    // counts as a change.
    editor->setContext(a.id, SnippetContext::email);
    EXPECT_FALSE(SnippetPackEditor::showsBundlePrefix(state().snippetPacks[0]));
    EXPECT_EQ(state().snippetPacks[0].appBundlePrefix, "com.apple.mail");
    editor->setContext(a.id, SnippetContext::appBundle);
    // The context went from appBundle to email and back, so the packs equal the saved ones again.
    // The flag records that an edit happened and does not compare values.
    EXPECT_TRUE(state().snippetsDirty);
}

TEST_F(SnippetPackEditorTest, DeletingEverythingSavesTheDefaults) {
    // Nothing was stored, so this opens on the default packs, and the loop below removes the front
    // one until none is left.
    open();
    while (!state().snippetPacks.empty()) editor->removeSnippet(state().snippetPacks.front().id);
    EXPECT_EQ(state().snippetsStatus, "Removed snippet.");
    EXPECT_TRUE(state().snippetsDirty);
    editor->saveSnippets();
    main.runPending();
    EXPECT_EQ(state().snippetPacks, SnippetPack::defaultPacks());
    // Saving an empty list brings the defaults back, and the status counts those nine, not zero.
    EXPECT_EQ(state().snippetsStatus, "Saved 9 snippet pack(s).");
}

TEST_F(SnippetPackEditorTest, ReloadDropsEditsAndResetStoresTheDefaults) {
    const SnippetPack mine{.id = Uuid::random(),
                           .name = "Mine",
                           .trigger = "[[m]]",
                           .replacement = "M",
                           .context = SnippetContext::social,
                           .appBundlePrefix = "",
                           .isEnabled = true};
    ASSERT_TRUE(parts.storage.saveSnippetPacks({mine}));
    open();
    editor->setName(mine.id, "Edited");
    editor->addSnippet();
    // Two kinds of edit are pending, a rename and an added pack. Comparing with the single stored
    // pack below shows that both are dropped.
    editor->reloadSnippets();
    EXPECT_TRUE(state().isLoadingSnippets);
    main.runPending();
    EXPECT_EQ(state().snippetPacks, std::vector<SnippetPack>{mine});
    EXPECT_EQ(state().snippetsStatus, "Reloaded from storage.");
    EXPECT_EQ(editor->saveButtonTitle(), "Saved");

    editor->resetSnippetsToDefaults();
    main.runPending();
    EXPECT_EQ(state().snippetPacks, SnippetPack::defaultPacks());
    // The reset reaches storage by itself, with no saveSnippets() call after it.
    EXPECT_EQ(parts.storage.loadSnippetPacks(), SnippetPack::defaultPacks());
    EXPECT_EQ(state().snippetsStatus, "Reset to default snippet packs.");
    EXPECT_FALSE(state().snippetsDirty);

    // A load finishing after the editor is gone changes nothing.
    editor->reloadSnippets();
    // The reload is still queued when the editor is destroyed, and runPending() then runs what is
    // left. state() can't be used from here on, so the check is that this finishes without
    // touching the dead editor.
    editor.reset();
    main.runPending();
}

}  // namespace
}  // namespace parlendo
