/*
 * Drives the settings sheet through its real widgets on Qt's offscreen platform, from the gear
 * button in the main content to the storage and the autostart folder. The gear raises the state's
 * showSettings flag, the presenter answers by building a SettingsSheetView around a new model, and
 * closing the sheet or clearing the flag destroys that view. Tests call showContent(), then
 * openWithGear(), and click the widgets. Results that come from the task runner or the main
 * executor need pumpSettled() or pumpUntil() before they can be read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QToolButton>

#include <sstream>

#include "WidgetApplication.h"
#include "WidgetDriving.h"
#include "app/MacAppStateFixture.h"
#include "platform/FileSystem.h"
#include "platform/fake/FakeMicrophonePermission.h"
#include "platform/fake/FakeSystemSettingsOpener.h"
#include "platform/linux/XdgAutostart.h"
#include "signin/FakeAuthClient.h"
#include "views/MainContentView.h"
#include "views/PermissionsCardView.h"
#include "views/SettingsSheetPresenter.h"
#include "views/SettingsSheetView.h"
#include "views/SnippetPackEditorView.h"
#include "views/SnippetPackRow.h"
#include "views/ToggleSwitch.h"

namespace parlendo {
namespace {

class SettingsSheetViewUiTest : public MacAppStateTest {
  protected:
    SettingsSheetViewUiTest() { createState(); }
    // The presenter goes before the content, because its callback hands out the content as the
    // sheet's parent. The workers stop after the widgets are gone, and their last reports run
    // while the fixture's members still exist.
    ~SettingsSheetViewUiTest() override {
        presenter.reset();
        content.reset();
        settle();
        runner.shutdown();
        main.runPending();
    }

    // The current *autostart is read at each call, so a test that replaces the member affects the
    // next sheet opened, not one already on screen.
    std::unique_ptr<SettingsSheet> makeModel() {
        return std::make_unique<SettingsSheet>(
            SettingsSheet::Dependencies{storage,
                                        notifications,
                                        client,
                                        *autostart,
                                        appInfo,
                                        {microphone, *accessibility, soundSettings, runner, main},
                                        main,
                                        console});
    }
    // The main content with its gear, and the presenter that opens a sheet over it.
    void showContent() {
        content = std::make_unique<MainContentView>(*state, clock);
        content->resize(640, 700);
        content->show();
        // Nobody is signed in at this point, and that would ask for the sign-in sheet; the request
        // is withdrawn so the settings sheet is tested alone.
        state->showSignIn = false;
        presenter = std::make_unique<SettingsSheetPresenter>(
            *state, [this] { return content.get(); },
            [this](QWidget* parent) -> QDialog* {
                // The view gets its parent here, which ties its lifetime to that widget under Qt's
                // ownership rules. The fixture keeps no owning pointer to it.
                return new SettingsSheetView(
                    makeModel(),
                    [this](std::function<void()> close) -> QWidget* {
                        // A bare widget stands in for the sign-in form. Its close callback is kept
                        // so that a test can end the form as the form itself would.
                        closeSignIn = std::move(close);
                        return new QWidget;
                    },
                    parent);
            });
    }
    // Finds the button by its accessible name, so renaming that breaks these tests. It needs
    // showContent() to have run.
    QToolButton* gear() const {
        for (auto* button : content->findChildren<QToolButton*>())
            if (button->accessibleName() == "Settings") return button;
        return nullptr;
    }
    // Opens the sheet with the gear and waits until its snippets and microphone status are in.
    SettingsSheetView* openWithGear() {
        gear()->click();
        // A null result means the presenter has opened no sheet, or one of another type; the tests
        // assert on it before going on.
        auto* sheet = dynamic_cast<SettingsSheetView*>(presenter->sheet());
        if (!sheet) return nullptr;
        main.pumpUntil([&] {
            settle();
            return sheet->model().snippets().state().get().hasLoadedSnippets && microphone.requests() > 0;
        });
        return sheet;
    }
    SnippetPackEditorView* editor(SettingsSheetView* sheet) const { return sheet->snippetEditor(); }
    void pumpSettled() {
        main.runPending();
        settle();
    }

    // Qt needs its application object before a widget is created, so this reference is set up
    // ahead of the other members here.
    QApplication& app_ = widgetApplication("offscreen");
    FakeAuthClient client{main};
    FakeMicrophonePermission microphone;
    FakeSystemSettingsOpener soundSettings;
    TaskRunner runner;
    std::ostringstream console;
    std::unique_ptr<XdgAutostart> autostart =
        std::make_unique<XdgAutostart>(dir / "config" / "autostart", "/usr/bin/parlendo");
    std::unique_ptr<MainContentView> content;
    std::unique_ptr<SettingsSheetPresenter> presenter;
    std::function<void()> closeSignIn;
};

TEST_F(SettingsSheetViewUiTest, GearOpensAFreshModalSheetEachTimeAndClosingClearsTheFlag) {
    showContent();
    SettingsSheetView* sheet = openWithGear();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(state->showSettings.get());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), content.get());
    EXPECT_EQ(sheet->minimumSize(), QSize(500, 400));
    // Everything fits the smallest width: nothing scrolls sideways.
    EXPECT_LE(sheet->scrollArea()->widget()->minimumSizeHint().width(),
              sheet->scrollArea()->viewport()->width());

    // Leaves two traces in the first sheet, a switch turned on and a snippet not saved, which the
    // second sheet must not show.
    sheet->launchAtLoginSwitch()->click();
    editor(sheet)->addButton()->click();
    // A QPointer turns null when its object is destroyed, so the check after closing proves the
    // view was deleted and not merely hidden.
    QPointer<SettingsSheetView> first = sheet;
    sheet->closeButton()->click();
    settle();
    EXPECT_FALSE(state->showSettings.get());
    EXPECT_TRUE(first.isNull());

    // Opened again: the switch starts off, the unsaved snippet and the status are gone.
    sheet = openWithGear();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->launchAtLoginSwitch()->isChecked());
    // The added snippet was never saved, so the new sheet loads just the default packs.
    EXPECT_EQ(editor(sheet)->rows().size(), SnippetPack::defaultPacks().size());
    EXPECT_FALSE(editor(sheet)->statusLabel()->isVisible());
    EXPECT_FALSE(editor(sheet)->saveButton()->isEnabled());

    // The state's flag closes it too.
    first = sheet;
    state->showSettings = false;
    settle();
    EXPECT_TRUE(first.isNull());
}

TEST_F(SettingsSheetViewUiTest, LaunchAtLoginSwitchWritesAndRemovesTheEntryAndTurnsBackOnFailure) {
    const std::filesystem::path entry = dir / "config" / "autostart" / XdgAutostart::kEntryFileName;
    showContent();
    SettingsSheetView* sheet = openWithGear();
    ASSERT_NE(sheet, nullptr);
    sheet->launchAtLoginSwitch()->click();
    EXPECT_TRUE(std::filesystem::exists(entry));
    sheet->launchAtLoginSwitch()->click();
    EXPECT_FALSE(std::filesystem::exists(entry));
    // The first sheet's model was given the old XdgAutostart, so the sheet has to be gone before
    // that object is replaced below.
    sheet->closeButton()->click();
    settle();

    // A file where the folder should be: the switch turns back with one console line.
    ASSERT_TRUE(fs::createFileIfMissing(dir / "blocked"));
    autostart = std::make_unique<XdgAutostart>(dir / "blocked", "/usr/bin/parlendo");
    sheet = openWithGear();
    ASSERT_NE(sheet, nullptr);
    sheet->launchAtLoginSwitch()->click();
    // Nothing is pumped between the click and this check: the failed change has already turned the
    // switch back.
    EXPECT_FALSE(sheet->launchAtLoginSwitch()->isChecked());
    const std::string output = console.str();
    EXPECT_TRUE(output.starts_with("[Settings] Launch at login error: ")) << output;
    // The console is shared by both sheets, so one line in total also shows that the two
    // successful changes before wrote nothing.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
}

TEST_F(SettingsSheetViewUiTest, AccountButtonOpensTheSignInSheetAndFollowsTheStoredUser) {
    showContent();
    SettingsSheetView* sheet = openWithGear();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->accountTitle()->text(), "Not signed in");
    EXPECT_EQ(sheet->accountButton()->text(), "Sign In");

    sheet->accountButton()->click();
    ASSERT_NE(sheet->signInSheet(), nullptr);
    EXPECT_TRUE(sheet->signInSheet()->isVisible());
    closeSignIn();
    EXPECT_EQ(sheet->signInSheet(), nullptr);

    // A sign-in elsewhere turns the row while the sheet is open.
    signIn();
    settle();
    EXPECT_EQ(sheet->accountTitle()->text(), "Signed in");
    // The client was given no user, so the label falls back to the stored id.
    EXPECT_EQ(sheet->accountLabel()->text(), "user_1");
    EXPECT_EQ(sheet->accountButton()->text(), "Manage");
    sheet->accountButton()->click();
    EXPECT_NE(sheet->signInSheet(), nullptr);
}

TEST_F(SettingsSheetViewUiTest, SnippetButtonsReachTheStorage) {
    showContent();
    SettingsSheetView* sheet = openWithGear();
    ASSERT_NE(sheet, nullptr);
    SnippetPackEditorView* view = editor(sheet);
    const std::size_t defaults = SnippetPack::defaultPacks().size();
    EXPECT_EQ(view->saveButton()->text(), "Saved");

    view->addButton()->click();
    ASSERT_EQ(view->rows().size(), defaults + 1);
    EXPECT_EQ(view->statusLabel()->text(), "Added snippet.");
    EXPECT_EQ(view->saveButton()->text(), "Save Snippets");
    SnippetPackRow* added = view->rows().back();
    EXPECT_EQ(added->triggerField()->text(), "[[token]]");
    // isVisibleTo() asks whether the field would show if the row did, so the row's own place in
    // the window does not matter. The field appears once the app bundle context is chosen.
    EXPECT_FALSE(added->bundlePrefixField()->isVisibleTo(added));
    added->contextSegment(SnippetContext::appBundle)->click();
    EXPECT_TRUE(added->bundlePrefixField()->isVisibleTo(added));
    added->replacementField()->setFocus();
    // The two inputs show what saving does to them: " Hi " is stored as "Hi", and "Com.Example" as
    // "com.example".
    type(added->replacementField(), " Hi ");
    type(added->bundlePrefixField(), "Com.Example");
    // Typing keeps the row (and the field's focus): no rebuild per key.
    EXPECT_EQ(view->rows().back(), added);
    // Changes an existing pack as well, so that one save has to carry an added row and an edited
    // one.
    view->rows().front()->enabledSwitch()->click();

    view->saveButton()->click();
    pumpSettled();
    // The message counts the whole list that was saved, not the two rows that changed.
    EXPECT_EQ(view->statusLabel()->text(), QString("Saved %1 snippet pack(s).").arg(defaults + 1));
    const std::vector<SnippetPack> stored = storage.loadSnippetPacks();
    ASSERT_EQ(stored.size(), defaults + 1);
    EXPECT_FALSE(stored.front().isEnabled);
    EXPECT_EQ(stored.back().replacement, "Hi");
    EXPECT_EQ(stored.back().appBundlePrefix, "com.example");
    // The field takes over the stored spelling too, so the editor and the storage agree after a
    // save.
    EXPECT_EQ(view->rows().back()->bundlePrefixField()->text(), "com.example");
    EXPECT_FALSE(view->saveButton()->isEnabled());

    // Removing touches the editor's list alone. The reload that follows brings the row back, since
    // the storage still holds defaults + 1 packs.
    view->rows().front()->deleteButton()->click();
    settle();
    EXPECT_EQ(view->rows().size(), defaults);
    EXPECT_EQ(view->statusLabel()->text(), "Removed snippet.");
    view->reloadButton()->click();
    pumpSettled();
    EXPECT_EQ(view->rows().size(), defaults + 1);
    EXPECT_EQ(view->statusLabel()->text(), "Reloaded from storage.");

    view->resetButton()->click();
    // Read before pumping, because the spinner shows just while the reset is under way.
    EXPECT_TRUE(view->spinner()->isVisibleTo(view));
    pumpSettled();
    EXPECT_FALSE(view->spinner()->isVisibleTo(view));
    EXPECT_EQ(view->rows().size(), defaults);
    EXPECT_EQ(view->statusLabel()->text(), "Reset to default snippet packs.");
    // A reset writes the default packs to the storage by itself; no save is pressed after it.
    EXPECT_EQ(storage.loadSnippetPacks().size(), defaults);
}

TEST_F(SettingsSheetViewUiTest, PermissionButtonsAskOpenSettingsOrPromptAndActivationRechecks) {
    // The answers are set before the sheet opens, because opening it makes the first permission
    // check.
    microphone.setGranted(false);
    accessibility->setTrusted(false);
    soundSettings.setMicrophoneSettingsName("Volume Control > Input Devices");
    showContent();
    SettingsSheetView* sheet = openWithGear();
    ASSERT_NE(sheet, nullptr);
    PermissionsCardView* card = sheet->permissions();
    EXPECT_EQ(card->microphoneStatus()->text(),
              "Not granted - connect a microphone, or choose one as the input in Volume Control > Input "
              "Devices");
    EXPECT_EQ(card->microphoneButton()->text(), "Open Settings");
    // With the microphone refused, the button opens the sound settings, whereas the accessibility
    // button further down asks for the permission itself.
    card->microphoneButton()->click();
    EXPECT_EQ(soundSettings.microphoneOpenings(), 1);
    EXPECT_EQ(card->accessibilityStatus()->text(), "Not granted - text will be copied to clipboard");
    card->accessibilityButton()->click();
    EXPECT_EQ(accessibility->requests(), 1);

    // Granted elsewhere, then the program comes back to the front.
    microphone.setGranted(true);
    accessibility->setTrusted(true);
    // Opening the sheet has already asked, so the wait below compares with this number to
    // recognise a new request.
    const int asked = microphone.requests();
    // Raises Qt's own signal by hand, as no real window switch happens in an offscreen run.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // The request alone is not enough: its answer comes back later, and the checkmark shows that
    // it has reached the card.
    ASSERT_TRUE(main.pumpUntil(
        [&] { return microphone.requests() > asked && card->microphoneCheckmark()->isVisibleTo(card); }));
    EXPECT_EQ(card->microphoneStatus()->text(), "Granted - voice capture is enabled");
    EXPECT_FALSE(card->microphoneButton()->isVisibleTo(card));
    EXPECT_TRUE(card->accessibilityCheckmark()->isVisibleTo(card));
    EXPECT_FALSE(card->accessibilityButton()->isVisibleTo(card));
}

}  // namespace
}  // namespace parlendo
