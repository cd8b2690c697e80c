// Draws the states of the settings sheet offscreen and writes each to a PNG in the folder given, for a person
// to look at. Run by tools/snapshots.sh.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <sstream>

#include "WidgetDriving.h"
#include "platform/AppInfo.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeMicrophonePermission.h"
#include "platform/fake/FakeSystemSettingsOpener.h"
#include "platform/linux/XdgAutostart.h"
#include "signin/AppAuthenticationGate.h"
#include "signin/FakeAuthClient.h"
#include "signin/SigninFixture.h"
#include "support/ManualMainExecutor.h"
#include "support/TaskRunner.h"
#include "views/PermissionsCardView.h"
#include "views/SettingsSheetView.h"
#include "views/SignInSheetView.h"
#include "views/SnippetPackEditorView.h"
#include "views/SnippetPackRow.h"
#include "views/ToggleSwitch.h"

using namespace parlendo;

namespace {

void save(QWidget* widget, const QString& folder, const char* name) {
    settle();
    const QString file = folder + "/" + name + ".png";
    if (!widget->grab().save(file)) std::fprintf(stderr, "could not write %s\n", qPrintable(file));
    std::printf("%s\n", qPrintable(file));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString folder = argc > 1 ? argv[1] : "snapshots";
    QDir().mkpath(folder);

    FakeClock clock;
    StorageParts parts(clock);
    SharedStorage& storage = parts.storage;
    NotificationCenter& notifications = parts.notifications;
    ManualMainExecutor main;
    TaskRunner runner;
    FakeAuthClient client(main);
    FakeMicrophonePermission microphone(false);
    FakeAccessibilityTrust accessibility(false);
    FakeSystemSettingsOpener soundSettings;
    XdgAutostart autostart(parts.dir / "config" / "autostart", "/usr/bin/parlendo");
    AppInfo appInfo(PropertyDictionary{{"CFBundleShortVersionString", "0.1.0"}, {"CFBundleVersion", "1"}});
    std::ostringstream console;
    FakeRefresher refresher(main);
    auto gate = std::make_shared<AppAuthenticationGate>(client, appInfo, storage, refresher, runner, main);
    auto makeSignInSheet = [&](std::function<void()> close) -> QWidget* {
        return new SignInSheetView(std::make_unique<SignInSheet>(
            SignInSheet::Dependencies{
                {client, appInfo, storage, refresher, runner, main, clock}, notifications, *gate},
            std::move(close)));
    };

    auto open = [&](const char* loadingShot = nullptr) {
        auto* sheet = new SettingsSheetView(std::make_unique<SettingsSheet>(SettingsSheet::Dependencies{
                                                storage,
                                                notifications,
                                                client,
                                                autostart,
                                                appInfo,
                                                {microphone, accessibility, soundSettings, runner, main},
                                                main,
                                                console}),
                                            makeSignInSheet);
        sheet->show();
        // The snippets load on the next pass of the main executor: the spinner shows until then.
        if (loadingShot) {
            settle();
            sheet->scrollArea()->ensureWidgetVisible(sheet->snippetEditor());
            save(sheet, folder, loadingShot);
        }
        main.pumpUntil([&] {
            settle();
            return !sheet->model().snippets().state().get().isLoadingSnippets;
        });
        return sheet;
    };
    // The whole column, as it scrolls, in pages short enough to look at in full size.
    auto saveColumn = [&](SettingsSheetView* sheet, const char* name) {
        settle();
        QWidget* column = sheet->scrollArea()->widget();
        constexpr int kPage = 800;
        for (int top = 0, page = 1; top < column->height(); top += kPage, ++page) {
            const QString file = QString("%1/%2-%3.png").arg(folder, name).arg(page);
            if (!column->grab(QRect(0, top, column->width(), kPage)).save(file))
                std::fprintf(stderr, "could not write %s\n", qPrintable(file));
            std::printf("%s\n", qPrintable(file));
        }
    };

    // Signed out, microphone denied, no paste: the sheet as it opens, then its whole column.
    SettingsSheetView* sheet = open();
    main.pumpUntil([&] {
        return sheet->model().permissions().microphonePermission().get() == RecordPermission::denied;
    });
    save(sheet, folder, "settings-opened");
    saveColumn(sheet, "settings-denied");

    // Launch at login on, snippets edited and a new one added.
    sheet->launchAtLoginSwitch()->click();
    SnippetPackEditorView* editor = sheet->snippetEditor();
    type(editor->rows()[0]->triggerField(), "x");
    editor->addButton()->click();
    settle();
    editor->rows().back()->contextSegment(SnippetContext::appBundle)->click();
    type(editor->rows().back()->bundlePrefixField(), "com.example.Mail");
    saveColumn(sheet, "settings-launch-on-snippets-dirty");
    editor->saveButton()->click();
    main.pumpUntil([&] {
        settle();
        return !editor->saveButton()->isEnabled();
    });
    saveColumn(sheet, "settings-snippets-saved");
    delete sheet;

    // Signed in, both permissions granted; the snippets still loading as the sheet opens.
    microphone.setGranted(true);
    accessibility.setTrusted(true);
    storage.saveAuthState(true, std::string("user_1"));
    client.setUser(AuthUser{.id = "user_1", .primaryEmailAddress = "ada@parlendo.test"});
    main.runPending();
    sheet = open("settings-signed-in-loading");
    main.pumpUntil([&] {
        return sheet->model().permissions().microphonePermission().get() == RecordPermission::granted;
    });
    saveColumn(sheet, "settings-signed-in-granted");
    // "Manage" opens the sign-in sheet over the settings sheet, with the signed-in account.
    sheet->accountButton()->click();
    save(sheet, folder, "settings-manage-account");
    delete sheet;

    // Everything removed: the empty list before it is saved.
    sheet = open();
    editor = sheet->snippetEditor();
    while (!editor->rows().empty()) {
        editor->rows().front()->deleteButton()->click();
        settle();
    }
    saveColumn(sheet, "settings-snippets-empty");
    delete sheet;
    runner.shutdown();
    main.runPending();
    return 0;
}
