/*
 * Checks two pieces of desktop integration on files in a temporary folder: the entry that starts
 * the program at login, and the choice of a sound settings program. The environment comes from a
 * map instead of the process, so each case sets its own folders, desktop and PATH. Empty files
 * with an execute bit stand for installed programs, and the launcher only records commands, so
 * nothing is started.
 */
#include "platform/linux/XdgAutostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/FileSystem.h"
#include "platform/linux/DesktopSoundSettings.h"
#include "support/Error.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {
namespace {

EnvironmentLookup environmentOf(std::map<std::string, std::string> values) {
    // Captured by value, since the lookup outlives the argument. A missing key gives nullopt, like
    // an unset variable, not an empty text.
    return [values](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(XdgAutostartTest, WritesTheEntryWhenOnAndRemovesItWhenOff) {
    TemporaryDirectory dir;
    EXPECT_EQ(xdgAutostartFolder(environmentOf({{"XDG_CONFIG_HOME", (dir / "config").string()}})),
              dir / "config" / "autostart");
    // A relative XDG_CONFIG_HOME is passed over in favour of .config under HOME.
    EXPECT_EQ(xdgAutostartFolder(environmentOf({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/ada"}})),
              std::filesystem::path("/home/ada/.config/autostart"));
    EXPECT_EQ(xdgAutostartFolder(environmentOf({})), std::nullopt);

    // The name holds a quote and a dollar sign to show two layers of escaping: quoting the Exec
    // argument turns par"len$do into par\"len\$do, and escaping the whole value doubles each
    // backslash, giving par\\"len\\$do. The space needs only the quotes.
    XdgAutostart autostart(dir / "config" / "autostart", "/opt/Parlendo 1/bin/par\"len$do");
    const std::filesystem::path entry = dir / "config" / "autostart" / XdgAutostart::kEntryFileName;
    // The test creates neither config nor autostart, so registering has to.
    autostart.registerAtLogin();
    autostart.registerAtLogin();  // again: the same entry, written over
    EXPECT_EQ(fs::readFile(entry),
              "[Desktop Entry]\nType=Application\nName=Parlendo\n"
              "Comment=Start Parlendo automatically when you log in\n"
              "Exec=\"/opt/Parlendo 1/bin/par\\\\\"len\\\\$do\"\nTerminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    // Written atomically: no temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry.parent_path()), {}), 1);

    autostart.unregisterAtLogin();
    EXPECT_FALSE(std::filesystem::exists(entry));
    autostart.unregisterAtLogin();  // nothing left to remove is fine
}

TEST(XdgAutostartTest, RemovesOnlyItsOwnTemporariesOfInterruptedWrites) {
    TemporaryDirectory dir;
    const std::string entryName(XdgAutostart::kEntryFileName);
    std::ofstream(dir / ("." + entryName + ".tmp-a1B2c3")) << "[Desktop";
    std::ofstream(dir / ".other.desktop.tmp-a1B2c3") << "[Desktop";
    // Construction alone clears leftovers. The match includes the entry's own file name, so the
    // temporary of another entry stays.
    XdgAutostart autostart(dir.path(), "/usr/bin/parlendo");
    EXPECT_FALSE(std::filesystem::exists(dir / ("." + entryName + ".tmp-a1B2c3")));
    EXPECT_TRUE(std::filesystem::exists(dir / ".other.desktop.tmp-a1B2c3"));
}

TEST(XdgAutostartTest, FailsWithAReasonWhereNoEntryCanBeWritten) {
    TemporaryDirectory dir;
    // A file where the folder should be: no user (root included) can write the entry there.
    ASSERT_TRUE(fs::createFileIfMissing(dir / "autostart"));
    XdgAutostart blocked(dir / "autostart", "/usr/bin/parlendo");
    EXPECT_THROW(blocked.registerAtLogin(), Error);
    // An absent entry is fine to remove, as the first test shows, but a folder path that is a file
    // is an error.
    EXPECT_THROW(blocked.unregisterAtLogin(), Error);

    // Having no folder is accepted at construction and reported only by the call that needs one.
    XdgAutostart homeless(std::nullopt, "/usr/bin/parlendo");
    EXPECT_THROW(homeless.registerAtLogin(), Error);
    EXPECT_THROW(XdgAutostart::entryText("parlendo"), Error);
    // A line break would end the Exec line and turn the rest into a key of its own.
    EXPECT_THROW(XdgAutostart::entryText("/tmp/a\nExec=evil"), Error);
}

TEST(DesktopSoundSettingsTest, OpensTheDesktopsOwnSoundPageOrNothing) {
    TemporaryDirectory dir;
    const auto install = [&](const std::string& program) {
        const std::filesystem::path file = dir / "bin" / program;
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(fs::createFileIfMissing(file));
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    };
    std::vector<DesktopSoundSettings::Command> launched;
    const auto opener = [&](std::map<std::string, std::string> environment) {
        // The search must get past the relative folder to reach bin.
        environment["PATH"] = "relative:" + (dir / "bin").string();
        return DesktopSoundSettings(environmentOf(environment), [&](const DesktopSoundSettings::Command& c) {
            launched.push_back(c);
            return true;
        });
    };

    // No program is installed yet, so there is no command and the launcher is not called.
    opener({{"XDG_CURRENT_DESKTOP", "GNOME"}}).openMicrophoneSettings();
    EXPECT_TRUE(launched.empty());

    install("gnome-control-center");
    install("systemsettings");
    // The variable is a colon-separated list, and GNOME is recognised although it comes second.
    EXPECT_EQ(opener({{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}).command(),
              (DesktopSoundSettings::Command{"gnome-control-center", "sound"}));
    EXPECT_EQ(opener({{"XDG_CURRENT_DESKTOP", "KDE"}}).command(),
              (DesktopSoundSettings::Command{"systemsettings", "kcm_pulseaudio"}));
    // Both settings programs are installed, but neither belongs to this desktop, so none is
    // borrowed.
    EXPECT_EQ(opener({{"XDG_CURRENT_DESKTOP", "XFCE"}}).command(), std::nullopt);
    // The place the error of a missing microphone sends the user to is the page that opens.
    EXPECT_EQ(opener({{"XDG_CURRENT_DESKTOP", "GNOME"}}).microphoneSettingsName(), "Settings > Sound");
    EXPECT_EQ(opener({{"XDG_CURRENT_DESKTOP", "KDE"}}).microphoneSettingsName(), "System Settings > Audio");
    EXPECT_EQ(opener({{"XDG_CURRENT_DESKTOP", "XFCE"}}).microphoneSettingsName(), std::nullopt);
    install("pavucontrol");
    EXPECT_EQ(opener({}).microphoneSettingsName(), "Volume Control > Input Devices");
    opener({{"XDG_CURRENT_DESKTOP", "XFCE"}}).openMicrophoneSettings();
    opener({}).openMicrophoneSettings();
    EXPECT_EQ(launched, (std::vector<DesktopSoundSettings::Command>{{"pavucontrol", "--tab=4"},
                                                                    {"pavucontrol", "--tab=4"}}));

    // A program that is there but cannot run (no execute bit, for root either) does not count.
    std::filesystem::permissions(dir / "bin" / "pavucontrol", std::filesystem::perms::owner_read);
    // systemsettings can still run here, so the empty result also shows that GNOME does not fall
    // back to it.
    std::filesystem::permissions(dir / "bin" / "gnome-control-center", std::filesystem::perms::owner_read);
    EXPECT_EQ(opener({{"XDG_CURRENT_DESKTOP", "GNOME"}}).command(), std::nullopt);
}

}  // namespace
}  // namespace parlendo
