/*
 * Checks how AppSettings reads its values from a property list, publishes changes to subscribers
 * and writes them back. Each test works on a plist in its own temporary directory; some put raw
 * values there before constructing the settings, others reopen the file to see what reached the
 * disk. Setting a value notifies first and stores second, and a missing or unknown value falls
 * back to a default.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/PlistUserDefaults.h"
#include "storage/AppSettings.h"
#include "support/FakeClock.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {
namespace {

// Member order matters: defaults is built from dir and clock, so both have to be declared before
// it.
class AppSettingsTest : public ::testing::Test {
  protected:
    TemporaryDirectory dir;
    FakeClock clock;
    PlistUserDefaults defaults{dir / "com.tessaro.parlendo.plist", clock};
};

TEST_F(AppSettingsTest, StartsFromDefaultsAndWritesNothing) {
    AppSettings settings(defaults);
    EXPECT_FALSE(settings.hasCompletedOnboarding().get());
    EXPECT_EQ(settings.defaultSection().get(), "Interior");
    EXPECT_TRUE(settings.autoFormatEnabled().get());
    EXPECT_TRUE(settings.hapticFeedbackEnabled().get());
    EXPECT_EQ(settings.defaultStructure().get(), Structure::text);
    // Reading a default must not store it.
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
}

TEST_F(AppSettingsTest, ReadsOnlyExactBooleansAndExactStructureNames) {
    // Only false and the integer 0 turn the flag off. The text "NO" and the number 0.5 read as
    // true, which is also this flag's default.
    const std::vector<std::pair<PropertyValue, bool>> cases{
        {false, false}, {std::int64_t{0}, false}, {1.0, true}, {std::int64_t{2}, true}, {"NO", true},
        {0.5, true},
    };
    for (const auto& [stored, expected] : cases) {
        defaults.set("autoFormatEnabled", stored);
        EXPECT_EQ(AppSettings(defaults).autoFormatEnabled().get(), expected);
    }
    // Structure names are case-sensitive: "Email" is unknown and gives text, while "notes" below
    // matches.
    defaults.set("defaultStructure", "Email");
    EXPECT_EQ(AppSettings(defaults).defaultStructure().get(), Structure::text);
    defaults.set("defaultStructure", "notes");
    defaults.set("defaultSection", "Studio");
    // Text does count for this flag: "YES" reads as true although its default is false.
    defaults.set("hasCompletedOnboarding", "YES");
    AppSettings settings(defaults);
    EXPECT_EQ(settings.defaultStructure().get(), Structure::notes);
    EXPECT_EQ(settings.defaultSection().get(), "Studio");
    EXPECT_TRUE(settings.hasCompletedOnboarding().get());
}

TEST_F(AppSettingsTest, SettingPublishesThenWritesThrough) {
    AppSettings settings(defaults);
    std::vector<std::string> events;
    // The callback looks into the store while it is being notified, so the recorded "none" shows
    // that publishing comes before writing.
    auto subscription = settings.defaultStructure().subscribe([&](const Structure& value) {
        events.push_back(std::string(value.rawValue()) +
                         " stored:" + defaults.stringValue("defaultStructure").value_or("none"));
    });
    settings.defaultStructure().set(Structure::social);
    EXPECT_EQ(events, (std::vector<std::string>{"social stored:none"}));
    EXPECT_EQ(PlistUserDefaults(defaults.file(), clock).stringValue("defaultStructure"), "social");
}

TEST_F(AppSettingsTest, ResetWritesTheFourDefaultsAndKeepsTheStructure) {
    AppSettings settings(defaults);
    settings.hasCompletedOnboarding().set(true);
    settings.defaultSection().set("Other");
    settings.autoFormatEnabled().set(false);
    settings.hapticFeedbackEnabled().set(false);
    settings.defaultStructure().set(Structure::formal);
    int published = 0;
    // Subscribes after the flag was set to false, so only the change made by the reset is counted.
    auto subscription = settings.autoFormatEnabled().subscribe([&](const bool&) { ++published; });
    settings.resetToDefaults();
    EXPECT_EQ(published, 1);
    const PlistUserDefaults disk(defaults.file(), clock);
    // The reset stores the defaults as explicit values; it does not remove the keys.
    EXPECT_EQ(disk.object("hasCompletedOnboarding"), PropertyValue(false));
    EXPECT_EQ(disk.object("defaultSection"), PropertyValue("Interior"));
    EXPECT_EQ(disk.object("autoFormatEnabled"), PropertyValue(true));
    EXPECT_EQ(disk.object("hapticFeedbackEnabled"), PropertyValue(true));
    EXPECT_EQ(disk.object("defaultStructure"), PropertyValue("formal"));
}

}  // namespace
}  // namespace parlendo
