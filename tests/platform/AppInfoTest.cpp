/*
 * Checks how the program learns about itself and where its files belong: values from an
 * Info.plist, the search for that file in the folders above, and the data and configuration
 * folders taken from the environment. Whatever is missing or malformed comes back as an absent
 * value instead of an exception, so the tests check for emptiness. The environment is passed in as
 * a function, which keeps the real one out of the results.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/FileSystem.h"
#include "platform/linux/InfoPlist.h"
#include "platform/linux/XdgAppPaths.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {
namespace {

namespace stdfs = std::filesystem;

TEST(AppInfoTest, ReadsTheGeneratedInfoPlist) {
    const AppInfo info = loadInfoPlist(stdfs::path(PARLENDO_BINARY_DIR) / "Info.plist");
    EXPECT_EQ(info.bundleIdentifier(), "com.tessaro.parlendo");
    EXPECT_EQ(info.string("CFBundleName"), "Parlendo");
    // Asserted before the next line dereferences it, as an absent value must end the test there.
    ASSERT_TRUE(info.shortVersion());
    EXPECT_FALSE(info.shortVersion()->empty());
    ASSERT_TRUE(info.buildVersion());
    EXPECT_FALSE(info.buildVersion()->empty());
    EXPECT_TRUE(info.string("ClerkPublishableKey"));
    EXPECT_FALSE(info.value("NoSuchKey"));

    // This test program lives in a subfolder of the build tree and finds the same file.
    const AppInfo own = loadInfoPlistOfExecutable();
    EXPECT_EQ(own.bundleIdentifier(), info.bundleIdentifier());
    EXPECT_EQ(own.shortVersion(), info.shortVersion());
}

TEST(AppInfoTest, MissingOrDamagedFilesGiveNoValues) {
    TemporaryDirectory temp;
    EXPECT_FALSE(loadInfoPlist(temp / "missing.plist").bundleIdentifier());
    fs::writeAtomically(temp / "garbage.plist", "garbage");
    EXPECT_FALSE(loadInfoPlist(temp / "garbage.plist").bundleIdentifier());
    // Well-formed, but with a list at the top where keys are needed, so no key can be found.
    fs::writeAtomically(temp / "array.plist",
                        "<plist version=\"1.0\"><array><string>x</string></array></plist>");
    EXPECT_FALSE(loadInfoPlist(temp / "array.plist").bundleIdentifier());

    // The number 5 is not converted to "5": the text accessor gives nothing, while value() still
    // returns the number itself.
    const AppInfo info(PropertyDictionary{{"CFBundleIdentifier", 5}, {"CFBundleVersion", "7"}});
    EXPECT_FALSE(info.bundleIdentifier());  // not text
    EXPECT_EQ(info.value("CFBundleIdentifier"), PropertyValue(5));
    EXPECT_EQ(info.buildVersion(), "7");
}

TEST(AppInfoTest, FindsInfoPlistUpToTwoFoldersAbove) {
    TemporaryDirectory temp;
    const auto deep = temp / "a" / "b" / "c";
    stdfs::create_directories(deep / "d");
    EXPECT_FALSE(findInfoPlist(deep));
    fs::writeAtomically(temp / "a" / "Info.plist", "<plist version=\"1.0\"><dict/></plist>");
    // From a/b/c the file in a is two folders up and is found; from a/b/c/d it would be three,
    // beyond the limit.
    EXPECT_EQ(findInfoPlist(deep), temp / "a" / "Info.plist");
    EXPECT_FALSE(findInfoPlist(deep / "d"));
    fs::writeAtomically(deep / "Info.plist", "<plist version=\"1.0\"><dict/></plist>");
    EXPECT_EQ(findInfoPlist(deep), deep / "Info.plist");  // the nearest wins
}

struct XdgCase {
    std::map<std::string, std::string> environment;
    AppPaths expected;
};

TEST(XdgAppPathsTest, FollowsTheBaseDirectoryRules) {
    // The data folder is used as given, while the configuration folder gets "parlendo" added. With
    // no usable HOME, only a folder set by its own variable has a value.
    const std::vector<XdgCase> cases = {
        {{{"HOME", "/home/u"}}, {"/home/u/.local/share", "/home/u/.config/parlendo"}},
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "/cfg"}},
         {"/data", "/cfg/parlendo"}},
        // Empty or relative values are ignored.
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", "relative/cfg"}},
         {"/home/u/.local/share", "/home/u/.config/parlendo"}},
        {{{"XDG_DATA_HOME", "/data"}}, {"/data", std::nullopt}},
        {{{"HOME", "relative"}}, {std::nullopt, std::nullopt}},
        {{}, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // Returns nothing for an unset variable and an empty text for one set to "", so both cases
        // are exercised.
        const AppPaths paths = xdgAppPaths([&](const char* name) -> std::optional<std::string> {
            const auto it = c.environment.find(name);
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(paths, c.expected);
    }
}

}  // namespace
}  // namespace parlendo
