/*
 * Writes small desktop entry files into a user and a system folder and looks applications up by
 * id, window class and file path. The order of the folders decides which of two entries with the
 * same id counts. The last test checks, from made-up environments, which folders are searched and
 * which language selects the translated names.
 */
#include "platform/linux/DesktopEntries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/TemporaryDirectory.h"

namespace parlendo {
namespace {

using Entry = DesktopEntries::Entry;

class DesktopEntriesTest : public ::testing::Test {
  protected:
    void write(const std::filesystem::path& file, const std::string& body) {
        std::filesystem::create_directories(file.parent_path());
        // The group header is written first, so the keys in the body belong to the main group.
        std::ofstream(file) << "# comment\n[Desktop Entry]\nType=Application\n" << body;
    }

    TemporaryDirectory dir_;
    const std::filesystem::path user_ = dir_ / "user" / "applications";
    const std::filesystem::path system_ = dir_ / "system" / "applications";
};

TEST_F(DesktopEntriesTest, FindsEntriesByIdClassAndFileTheWayTheDesktopDoes) {
    // A subfolder becomes part of the id, joined with a dash: kde/org.kde.notes.desktop is
    // "kde-org.kde.notes". The \s in the name is the file format's escape for a space.
    write(system_ / "kde" / "org.kde.notes.desktop", "Name = Notes\\sand\\sMore\n");
    write(system_ / "firefox.desktop", "Name=Firefox\nName[fr]=Navigateur\n");
    write(system_ / "org.example.Mail.desktop", "Name=Mail\nStartupWMClass=MailWindow\n");
    write(system_ / "org.example.Old.desktop", "Name=Old\n");
    write(user_ / "org.example.Mail.desktop", "Name=My Mail\n");  // the user's copy wins
    write(user_ / "org.example.Old.desktop", "Name=Old\nHidden=true\n");
    // The user's folder comes first and so takes precedence. For fr_FR.UTF-8 the key Name[fr] is
    // chosen over the plain Name.
    DesktopEntries entries({user_, system_}, "fr_FR.UTF-8");

    EXPECT_EQ(entries.byId("kde-org.kde.notes"), (Entry{"kde-org.kde.notes", "Notes and More"}));
    // This entry names no window class, so it is matched by its id, without regard to case.
    EXPECT_EQ(entries.byWmClass("Firefox"), (Entry{"firefox", "Navigateur"}));
    EXPECT_EQ(entries.byId("org.example.Mail"), (Entry{"org.example.Mail", "My Mail"}));
    // The system entry named the class; the user's copy, which does not, hides it.
    EXPECT_EQ(entries.byWmClass("MailWindow"), std::nullopt);
    // Hidden=true in the user's copy does not bring the system entry back: the id is still found,
    // but without a name.
    EXPECT_EQ(entries.byId("org.example.Old"), (Entry{"org.example.Old", std::nullopt}));
    EXPECT_EQ(entries.byId("missing"), std::nullopt);
    EXPECT_EQ(entries.byFile(system_ / "firefox.desktop"), (Entry{"firefox", "Navigateur"}));
    EXPECT_EQ(entries.byFile(system_ / "missing.desktop"), std::nullopt);
}

TEST_F(DesktopEntriesTest, SeesApplicationsInstalledAfterTheFirstLookUp) {
    write(system_ / "a.desktop", "Name=A\n");
    DesktopEntries entries({user_, system_}, "");
    // This miss comes first on purpose: the new file must be found even after the folders have
    // been read once.
    EXPECT_EQ(entries.byId("b"), std::nullopt);

    write(system_ / "b.desktop", "Name=B\n");
    EXPECT_EQ(entries.byId("b"), (Entry{"b", "B"}));
}

TEST(DesktopEntryFoldersTest, FollowTheBaseDirectoryRules) {
    const auto environment = [](std::map<std::string, std::string> values) {
        return [values](const char* name) -> std::optional<std::string> {
            auto it = values.find(name);
            return it == values.end() ? std::nullopt : std::optional(it->second);
        };
    };
    using Folders = std::vector<std::filesystem::path>;
    EXPECT_EQ(xdgApplicationFolders(environment({{"HOME", "/home/u"}})),
              (Folders{"/home/u/.local/share/applications", "/usr/local/share/applications",
                       "/usr/share/applications"}));
    // The relative folder is skipped and the trailing slash of "/y/" makes no difference. HOME is
    // not needed once XDG_DATA_HOME is set.
    EXPECT_EQ(
        xdgApplicationFolders(environment({{"XDG_DATA_HOME", "/d"}, {"XDG_DATA_DIRS", "/x:relative:/y/"}})),
        (Folders{"/d/applications", "/x/applications", "/y/applications"}));
    // LC_MESSAGES wins over LANG when both are set.
    EXPECT_EQ(messagesLanguage(environment({{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}})), "fr_FR");
}

}  // namespace
}  // namespace parlendo
