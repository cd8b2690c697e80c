/*
 * Checks the settings sheet's model without widgets. The fixture builds a SettingsSheet over
 * fakes, a real storage and an XdgAutostart pointed at a folder the test picks, and open() also
 * calls appear(), which starts the loading. Changes made through the storage or the client reach
 * the sheet when the test runs the main executor by hand, so a test can look at the state before
 * and after delivery. Background results need pumpUntil(). Launch at login differs: it takes
 * effect, or fails and turns back, inside the call itself.
 */
#include "views/model/SettingsSheet.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/FileSystem.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeMicrophonePermission.h"
#include "platform/fake/FakeSystemSettingsOpener.h"
#include "platform/linux/XdgAutostart.h"
#include "signin/FakeAuthClient.h"
#include "signin/SigninFixture.h"

namespace parlendo {
namespace {

class SettingsSheetTest : public ::testing::Test {
  protected:
    // The sheet goes first, while everything it was given still exists. Then the workers stop, and
    // what they have already posted to main runs before the members are destroyed.
    ~SettingsSheetTest() override {
        sheet.reset();
        runner.shutdown();
        main.runPending();
    }
    // A second call in the same test gives a fresh sheet over the same storage, client and
    // console, as when the user reopens the settings.
    void open(const std::filesystem::path& autostartFolder) {
        autostart = std::make_unique<XdgAutostart>(autostartFolder, "/usr/bin/parlendo");
        sheet = std::make_unique<SettingsSheet>(
            SettingsSheet::Dependencies{parts.storage,
                                        parts.notifications,
                                        client,
                                        *autostart,
                                        appInfo,
                                        {microphone, accessibility, soundSettings, runner, main},
                                        main,
                                        console});
        sheet->appear();
    }
    const SettingsSheetState& state() const { return sheet->state().get(); }

    // Members are built in declaration order: clock has to precede parts, and main has to precede
    // client, because their initializers take them.
    ManualMainExecutor main;
    FakeClock clock;
    StorageParts parts{clock};
    FakeAuthClient client{main};
    FakeMicrophonePermission microphone;
    FakeAccessibilityTrust accessibility;
    FakeSystemSettingsOpener soundSettings;
    TaskRunner runner;
    AppInfo appInfo;
    std::ostringstream console;
    std::unique_ptr<XdgAutostart> autostart;
    std::unique_ptr<SettingsSheet> sheet;
};

TEST_F(SettingsSheetTest, TextsAndVersionLine) {
    EXPECT_EQ(SettingsSheet::sectionHeading(SettingsSheet::kSectionTitles[3]), "SNIPPET PACKS");
    EXPECT_EQ(SettingsSheet::kSectionTitles[3], "Snippet Packs");
    // The line needs both values as strings. "1.4" and "27" give "Version 1.4 (27)", while a
    // missing build or the integer 27 gives no line at all.
    EXPECT_EQ(SettingsSheet::versionLine(AppInfo(
                  PropertyDictionary{{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "27"}})),
              "Version 1.4 (27)");
    EXPECT_EQ(SettingsSheet::versionLine(AppInfo(PropertyDictionary{{"CFBundleShortVersionString", "1.4"}})),
              std::nullopt);
    EXPECT_EQ(SettingsSheet::versionLine(AppInfo(PropertyDictionary{{"CFBundleShortVersionString", "1.4"},
                                                                    {"CFBundleVersion", std::int64_t{27}}})),
              std::nullopt);
}

TEST_F(SettingsSheetTest, AccountRowFollowsTheStoredUserAndLabelFallsBack) {
    open(parts.dir / "autostart");
    EXPECT_FALSE(state().userIsSignedIn);
    EXPECT_EQ(sheet->accountLabel(), "Parlendo account");

    // A disabled state with a user counts; the change arrives by notification while the sheet shows.
    parts.storage.saveAuthState(false, "user_a");
    // The save alone changes nothing in the sheet; the state moves when runPending() delivers the
    // notification.
    EXPECT_FALSE(state().userIsSignedIn);
    main.runPending();
    EXPECT_TRUE(state().userIsSignedIn);
    EXPECT_EQ(sheet->accountLabel(), "user_a");
    // A user without an email address adds nothing to show, so the label stays at the stored id.
    client.setUser(AuthUser{.id = "user_a"});
    EXPECT_EQ(sheet->accountLabel(), "user_a");
    // Delivers the first setUser() before the subscription, so that the count covers the email
    // change alone.
    main.runPending();
    client.setUser(AuthUser{.id = "user_a", .primaryEmailAddress = "ada@parlendo.test"});
    int announced = 0;
    auto watch = sheet->subscribe([&](const SettingsSheetState&) { ++announced; });
    main.runPending();
    EXPECT_EQ(announced, 1);  // the label's source changed
    EXPECT_EQ(sheet->accountLabel(), "ada@parlendo.test");

    // The mirror of the case above: the flag is true but there is no user id, and the row reads
    // signed out. The id decides, not the flag.
    parts.storage.saveAuthState(true, std::nullopt);
    main.runPending();
    EXPECT_FALSE(state().userIsSignedIn);

    sheet->openAccountSheet();
    EXPECT_TRUE(state().showAccountSheet);
    sheet->accountSheetClosed();
    EXPECT_FALSE(state().showAccountSheet);
}

TEST_F(SettingsSheetTest, LaunchAtLoginWritesTheEntryAndAlwaysOpensOff) {
    const std::filesystem::path entry = parts.dir / "autostart" / XdgAutostart::kEntryFileName;
    open(parts.dir / "autostart");
    sheet->setLaunchAtLogin(true);
    EXPECT_TRUE(state().launchAtLogin);
    EXPECT_TRUE(std::filesystem::exists(entry));

    // Reopened: off although registered; switching on registers again.
    open(parts.dir / "autostart");
    EXPECT_FALSE(state().launchAtLogin);
    sheet->setLaunchAtLogin(true);
    EXPECT_TRUE(std::filesystem::exists(entry));
    sheet->setLaunchAtLogin(false);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(console.str(), "");
}

TEST_F(SettingsSheetTest, AFailedChangeTurnsTheSwitchBackOnceWithOneLine) {
    // A plain file takes the place of the autostart folder, so no entry can be written beneath it.
    ASSERT_TRUE(fs::createFileIfMissing(parts.dir / "blocked"));
    open(parts.dir / "blocked");
    std::vector<bool> seen;
    auto watch = sheet->subscribe([&](const SettingsSheetState& s) { seen.push_back(s.launchAtLogin); });
    sheet->setLaunchAtLogin(true);
    // The switch first takes the requested value and then turns back, both before the call
    // returns. Turning back must not count as another request, or a second failure would add a
    // second line.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(state().launchAtLogin);
    const std::string output = console.str();
    EXPECT_TRUE(output.starts_with("[Settings] Launch at login error: Launch at login could not be changed"));
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);

    // Switching off fails as well, and turns the switch back on.
    console.str("");
    sheet->setLaunchAtLogin(false);
    // The switch stood at off before this call, yet ends at on: a failure sets the opposite of
    // what was asked, not the earlier value.
    EXPECT_TRUE(state().launchAtLogin);
    const std::string second = console.str();
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1);
}

TEST_F(SettingsSheetTest, OpeningLoadsSnippetsOnceAndActivationRechecksTheMicrophone) {
    microphone.setGranted(false);
    open(parts.dir / "autostart");
    // The loading flag is already up when appear() returns, before main has run anything.
    EXPECT_TRUE(sheet->snippets().state().get().isLoadingSnippets);
    // The microphone status and the snippets are separate results, so the wait names both.
    ASSERT_TRUE(main.pumpUntil([&] {
        return sheet->permissions().microphonePermission().get() == RecordPermission::denied &&
               sheet->snippets().state().get().hasLoadedSnippets;
    }));
    sheet->snippets().addSnippet();
    sheet->appear();  // already loaded: the edits stay
    main.runPending();
    EXPECT_TRUE(sheet->snippets().state().get().snippetsDirty);

    microphone.setGranted(true);
    // The fake's new answer is not noticed by itself; becoming active makes the sheet ask again.
    sheet->applicationDidBecomeActive();
    ASSERT_TRUE(main.pumpUntil(
        [&] { return sheet->permissions().microphonePermission().get() == RecordPermission::granted; }));
}

}  // namespace
}  // namespace parlendo
