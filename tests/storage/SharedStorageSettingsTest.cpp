/*
 * Reads and writes app settings through a storage over real preference files, checking defaults,
 * old keys that are carried over, and which source wins when several hold a value. Settings come
 * from local keys and from a cached account snapshot, which counts only if it belongs to the
 * signed-in user and has an update time. The tests set up either source, ask the storage for the
 * effective value, and often reopen the defaults file to see what reached the disk. The remaining
 * tests cover custom formats, snippet packs, the keyboard prompts, onboarding and a one-time
 * switch-on.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formats/FormatCatalog.h"
#include "storage/StorageFixture.h"
#include "support/FileSizeLimit.h"

namespace parlendo {
namespace {

using Rules = std::map<std::string, std::string>;

class SharedStorageSettingsTest : public StorageTest {
  protected:
    // Caches an account for userId with the given settings.
    void cacheAccount(const std::string& userId, AccountSettingsSnapshot settings) {
        // A later call takes the place of the earlier snapshot, which lets a test go through
        // several accounts in a row. The snapshot takes effect only after a sign-in with the same
        // userId.
        storage.saveBootstrapSnapshot(AccountBootstrapSnapshot{.userId = userId,
                                                               .settings = std::move(settings),
                                                               .customWords = {},
                                                               .history = {},
                                                               .refreshedAt = clock.now()});
    }
    // The update time is filled in by default because a snapshot without one is ignored; pass
    // std::nullopt to test just that.
    static AccountSettingsSnapshot settings(std::string defaultFormatId, Rules rules = {},
                                            std::map<std::string, bool> flags = {},
                                            std::optional<Date> updatedAt = Date{700000000}) {
        return AccountSettingsSnapshot{.defaultFormatId = std::move(defaultFormatId),
                                       .appFormatRules = std::move(rules),
                                       .experimentalFlags = std::move(flags),
                                       .updatedAt = updatedAt};
    }
    // Writes to the defaults directly, past the storage's own setters, so that a test can plant
    // values that are not text.
    void storeRules(std::string_view key, const std::map<std::string, PropertyValue>& rules) {
        defaults.set(key, PropertyDictionary(rules.begin(), rules.end()));
    }
};

TEST_F(SharedStorageSettingsTest, FreshInstallationReadsDefaultsAndStoresNothing) {
    EXPECT_EQ(storage.localDefaultFormatId(), "text");
    EXPECT_EQ(storage.effectiveDefaultFormatId(), "text");
    EXPECT_EQ(storage.localAppFormatRules(), Rules{});
    EXPECT_TRUE(storage.localRealtimeV2Enabled());
    EXPECT_TRUE(storage.isRealtimeV2Enabled());
    EXPECT_FALSE(storage.isRealtimeV2StrictMode());
    EXPECT_TRUE(storage.isDiagnosticsLoggingEnabled());
    EXPECT_EQ(storage.diagnosticsMinLogLevel(), PipelineLogLevel::info);
    EXPECT_FALSE(storage.diagnosticsIncludeTextInLogs());
    EXPECT_TRUE(storage.isAdaptiveSecondPassEnabled());
    EXPECT_TRUE(storage.loadCustomFormats().empty());
    EXPECT_EQ(storage.loadSnippetPacks(), SnippetPack::defaultPacks());
    EXPECT_EQ(storage.mainAppTranscriptionCount(), 0);
    EXPECT_EQ(storage.onboardingCurrentStep(), 0);
    EXPECT_FALSE(storage.hasCompletedOnboarding());
    EXPECT_EQ(storage.formatId("com.example.Unknown"), "text");
    // Comes last on purpose: it shows that none of the reads above wrote its default back.
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
}

TEST_F(SharedStorageSettingsTest, TrueByDefaultFlagsFollowAStoredValueOfAnyKind) {
    // Only a missing key means true. Once something is stored it is converted: 0, NO and the empty
    // text turn the flag off, and yes turns it on.
    const std::vector<std::pair<PropertyValue, bool>> cases{
        {false, false}, {true, true}, {std::int64_t{0}, false}, {"NO", false}, {"yes", true}, {"", false},
    };
    for (const auto& [stored, expected] : cases) {
        for (std::string_view key : {"experimentalRealtimeV2Enabled", "diagnosticsLoggingEnabled",
                                     "transcriptionAdaptiveSecondPassEnabled"}) {
            defaults.set(key, stored);
        }
        EXPECT_EQ(storage.localRealtimeV2Enabled(), expected);
        EXPECT_EQ(storage.isDiagnosticsLoggingEnabled(), expected);
        EXPECT_EQ(storage.isAdaptiveSecondPassEnabled(), expected);
    }
}

TEST_F(SharedStorageSettingsTest, MinimumLogLevelReadsExactNamesOnly) {
    // Names are matched with their case and blanks as they stand, so a capital letter or a leading
    // space falls back to info. So does a number: 3 is not taken as a position in the list of
    // levels.
    const std::vector<std::pair<PropertyValue, PipelineLogLevel>> cases{
        {"debug", PipelineLogLevel::debug}, {"warning", PipelineLogLevel::warning},
        {"error", PipelineLogLevel::error}, {"Warning", PipelineLogLevel::info},
        {" error", PipelineLogLevel::info}, {std::int64_t{3}, PipelineLogLevel::info},
    };
    for (const auto& [stored, expected] : cases) {
        defaults.set("diagnosticsMinLogLevel", stored);
        EXPECT_EQ(storage.diagnosticsMinLogLevel(), expected);
    }
    storage.setDiagnosticsMinLogLevel(PipelineLogLevel::warning);
    EXPECT_EQ(reopenedDefaults().object("diagnosticsMinLogLevel"), PropertyValue("warning"));
}

TEST_F(SharedStorageSettingsTest, LegacyToneMigratesIntoTheDefaultFormat) {
    // Known tones are matched whatever their case, as FORMAL becomes formal. A tone that is not
    // known, such as Casual, is carried over unchanged, capital included.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Professional", "email"},
        {"pro", "email"},
        {"FORMAL", "formal"},
        {"Casual", "Casual"},
    };
    for (const auto& [tone, expected] : cases) {
        // The previous pass stored a format here, and a stored format stops the migration, so it
        // has to go before the next tone is tried.
        defaults.remove("defaultFormatId");
        defaults.set("defaultTone", tone);
        EXPECT_EQ(storage.localDefaultFormatId(), expected) << tone;
        // The read itself performs the migration and writes the result to disk, while the old key
        // stays as it was.
        EXPECT_EQ(reopenedDefaults().stringValue("defaultFormatId"), expected);
        EXPECT_EQ(defaults.stringValue("defaultTone"), tone);
    }
    // A stored identifier wins, even an empty one.
    storage.setDefaultFormatId("");
    // The old tone is still Casual at this point, so an empty result proves that the stored empty
    // text was used and not migrated over.
    EXPECT_EQ(storage.localDefaultFormatId(), "");
}

TEST_F(SharedStorageSettingsTest, LegacyRulesMigrateWhenNoUsableRulesAreStored) {
    // One value that is not text makes the whole dictionary unusable: com.a is not rescued either.
    // With no old rules to migrate yet, the read gives no rules and leaves the stored value alone.
    storeRules("appFormatRules", {{"com.a", "email"}, {"com.b", std::int64_t{3}}});
    EXPECT_EQ(storage.localAppFormatRules(), Rules{});
    EXPECT_EQ(defaults.dictionaryValue("appFormatRules")->size(), 2u);  // left as it was

    storeRules("appToneRules", {{"com.mail", "PRO"}, {"com.chat", "friendly"}});
    const Rules migrated{{"com.mail", "email"}, {"com.chat", "friendly"}};
    // Now that old rules exist, the unusable dictionary is overwritten by the migrated one. PRO
    // becomes email, and friendly, which is not a known tone, is kept.
    EXPECT_EQ(storage.localAppFormatRules(), migrated);
    EXPECT_EQ(reopenedDefaults().dictionaryValue("appFormatRules"),
              (PropertyDictionary{{"com.mail", "email"}, {"com.chat", "friendly"}}));
    EXPECT_TRUE(defaults.dictionaryValue("appToneRules").has_value());

    // A usable stored dictionary, even an empty one, is not migrated over.
    storeRules("appFormatRules", {});
    // The old tone rules are still stored here, so getting no rules back shows that the empty
    // dictionary counts as a choice.
    EXPECT_EQ(storage.localAppFormatRules(), Rules{});
}

TEST_F(SharedStorageSettingsTest, AccountSettingsOfTheSignedInUserTakePrecedence) {
    // Local values that differ from those of the accounts below, so each expectation shows which
    // source was used.
    storage.setDefaultFormatId("notes");
    storage.setAppFormatRule("com.acme", "formal");
    storage.setLocalRealtimeV2StrictMode(false);
    signIn("user_1");

    struct Case {
        std::string name;
        std::string accountUser;
        AccountSettingsSnapshot settings;
        std::string defaultFormat;
        Rules rules;
        bool strict;
    };
    // Settings are taken one by one from a snapshot that counts: a blank format falls back to the
    // local notes, while the same snapshot's empty rules and strict flag still apply. A snapshot
    // without an update time, or for another user, is ignored as a whole, and user ids are
    // compared with their case.
    const std::vector<Case> cases{
        {"blank account format",
         "user_1",
         settings("  ", {}, {{"dictation_v2_strict_mode", true}}),
         "notes",
         {},
         true},
        {"format kept untrimmed",
         "user_1",
         settings(" email", {{"com.x", "social"}}),
         " email",
         {{"com.x", "social"}},
         false},
        {"never updated on the service",
         "user_1",
         settings("email", {}, {{"dictation_v2_strict_mode", true}}, std::nullopt),
         "notes",
         {{"com.acme", "formal"}},
         false},
        {"another user", "user_2", settings("email"), "notes", {{"com.acme", "formal"}}, false},
        {"same user in other case", "USER_1", settings("email"), "notes", {{"com.acme", "formal"}}, false},
    };
    for (const Case& c : cases) {
        cacheAccount(c.accountUser, c.settings);
        EXPECT_EQ(storage.effectiveDefaultFormatId(), c.defaultFormat) << c.name;
        EXPECT_EQ(storage.effectiveAppFormatRules(), c.rules) << c.name;
        EXPECT_EQ(storage.isRealtimeV2StrictMode(), c.strict) << c.name;
        // The cached account must not leak into the local setting, whichever source won.
        EXPECT_EQ(storage.localDefaultFormatId(), "notes") << c.name;
    }
}

TEST_F(SharedStorageSettingsTest, AccountRealtimeFlagOverridesTheLocalSwitchOnlyWhenPresent) {
    signIn("user_1");
    storage.setLocalRealtimeV2Enabled(false);
    // This snapshot has flags, but not the one asked about, so the local switch still decides and
    // stays off.
    cacheAccount("user_1", settings("text", {}, {{"other", true}}));
    EXPECT_FALSE(storage.isRealtimeV2Enabled());
    cacheAccount("user_1", settings("text", {}, {{"dictation_v2_enabled", true}}));
    EXPECT_TRUE(storage.isRealtimeV2Enabled());
    // The account flag decides what is in effect without rewriting the local switch, which would
    // count again for a user without that flag.
    EXPECT_FALSE(storage.localRealtimeV2Enabled());
}

TEST_F(SharedStorageSettingsTest, FormatForBundleIdTriesRulesLongestPrefixFirstThenBuiltInsThenDefault) {
    storage.setDefaultFormatId("notes");
    storage.setAppFormatRule("com", "social");
    storage.setAppFormatRule("com.acme", "formal");
    storage.setAppFormatRule("com.google.Gmail", "text");
    // Rules match as plain text from the start of the bundle id, with no regard for dots: com.acme
    // also covers com.acmecorp.Tool. Both com and com.acme fit com.acme.Editor, and the longer one
    // gives formal. Case counts, so COM.ACME.EDITOR fits no rule and gets the default, notes.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {std::nullopt, "notes"},
        {"com.acme.Editor", "formal"},
        {"com.acmecorp.Tool", "formal"},
        {"com.google.Gmail", "text"},
        {"com.other.App", "social"},
        {"COM.ACME.EDITOR", "notes"},
        {"net.whatsapp.WhatsApp.Desktop", "text"},
        {"com.linkedin.LinkedIn", "social"},  // the user's rules come before the built-in table
        {"org.example", "notes"},
    };
    for (const auto& [bundle, expected] : cases) {
        EXPECT_EQ(storage.formatId(bundle), expected) << bundle.value_or("(none)");
    }
    storage.removeAppFormatRule("com");
    EXPECT_EQ(storage.formatId("com.other.App"), "notes");
    // Without the com rule the same app reaches the built-in table and changes from social to
    // formal.
    EXPECT_EQ(storage.formatId("com.linkedin.LinkedIn"), "formal");
}

TEST_F(SharedStorageSettingsTest, EmptyAccountRulesHideTheLocalRulesAndEditsCopyThem) {
    storage.setAppFormatRule("com.linkedin", "social");
    signIn("user_1");
    cacheAccount("user_1", settings("email", {}));
    // Empty account rules are an answer, not a gap, so the local social rule for com.linkedin is
    // hidden and the lookups below go on to the built-in table and then to the account's default.
    EXPECT_EQ(storage.effectiveAppFormatRules(), Rules{});
    EXPECT_EQ(storage.formatId("com.linkedin.LinkedIn"), "formal");  // the built-in table
    EXPECT_EQ(storage.formatId("org.example"), "email");

    cacheAccount("user_1", settings("email", {{"com.a", "notes"}}));
    // Removing a rule that does not exist still has an effect: the edit starts from the rules in
    // force, here the account's, and saves them as the local ones. The earlier com.linkedin rule
    // is gone after this.
    storage.removeAppFormatRule("com.missing");
    EXPECT_EQ(storage.localAppFormatRules(), (Rules{{"com.a", "notes"}}));
    storage.setAppFormatRule("com.b", "social");
    // The new rule joins the copy made by the removal above.
    EXPECT_EQ(storage.localAppFormatRules(), (Rules{{"com.a", "notes"}, {"com.b", "social"}}));
}

TEST_F(SharedStorageSettingsTest, CustomFormatsRoundTripAndUndecodableDataStays) {
    const std::vector<FormatDefinition> formats{
        {.id = "email", .name = "Work mail", .description = "d", .promptRules = "r", .isFeminine = false},
        {.id = "memo", .name = "Memo", .description = "d", .promptRules = "r", .isFeminine = true},
    };
    storage.saveCustomFormats(formats);
    EXPECT_EQ(storage.loadCustomFormats(), formats);
    const auto all = storage.allFormats();
    ASSERT_EQ(all.size(), 6u);
    // The custom email format is found at index 1 and not at the end of the list.
    EXPECT_EQ(all[1].name, "Work mail");
    EXPECT_EQ(storage.formatDefinition("memo").name, "Memo");
    // An unknown id gives the text format, so callers get a definition either way.
    EXPECT_EQ(storage.formatDefinition("missing").id, "text");

    // The entry has nothing for isFeminine, which is enough to make the list undecodable. Unlike a
    // bad sign-in record, the data is left in place: the load gives an empty list and the stored
    // text does not change.
    const std::string broken = R"([{"id":"x","name":"X","description":"","promptRules":""}])";
    storeText("customFormats", broken);
    EXPECT_TRUE(storage.loadCustomFormats().empty());
    EXPECT_EQ(storedText("customFormats"), broken);
}

TEST_F(SharedStorageSettingsTest, KeyboardAwarenessLevel) {
    using Level = SharedStorage::KeyboardAwarenessLevel;
    struct Case {
        std::int64_t count;
        bool dismissed;
        bool everUsed;
        Level expected;
    };
    // The modal needs both three transcriptions and a dismissed card: at 3 without the dismissal,
    // or at 2 with it, the inline card is shown. At 0 nothing is shown, and having used the
    // keyboard once turns the prompts off whatever the count.
    const std::vector<Case> cases{
        {3, true, false, Level::modal},      {3, false, false, Level::inlineCard},
        {2, true, false, Level::inlineCard}, {1, false, false, Level::inlineCard},
        {0, true, false, Level::none},       {3, true, true, Level::none},
    };
    for (const Case& c : cases) {
        defaults.set("keyboardAwareness.mainAppTranscriptionCount", c.count);
        storage.setHasDismissedKeyboardCard(c.dismissed);
        storage.setKeyboardEverUsed(c.everUsed);
        // The three values run together in the message: 310 means a count of 3, dismissed, never
        // used.
        EXPECT_EQ(storage.keyboardAwarenessLevel(), c.expected) << c.count << c.dismissed << c.everUsed;
    }
    storage.setKeyboardEverUsed(false);
    // The last case left a count of 3 and a dismissed card, which without keyboard use would give
    // the modal again. Having seen the modal is therefore what makes the level none.
    storage.setHasSeenKeyboardModal(true);
    EXPECT_FALSE(storage.shouldShowKeyboardAwareness());
    EXPECT_EQ(storage.keyboardAwarenessLevel(), Level::none);

    // The counter stops at the largest value; adding one there would overflow a signed integer.
    defaults.set("keyboardAwareness.mainAppTranscriptionCount", std::numeric_limits<std::int64_t>::max());
    storage.incrementMainAppTranscriptionCount();
    EXPECT_EQ(storage.mainAppTranscriptionCount(), std::numeric_limits<std::int64_t>::max());
    // A missing key counts as 0, so two increments give 2.
    defaults.remove("keyboardAwareness.mainAppTranscriptionCount");
    storage.incrementMainAppTranscriptionCount();
    storage.incrementMainAppTranscriptionCount();
    EXPECT_EQ(storage.mainAppTranscriptionCount(), 2);
}

TEST_F(SharedStorageSettingsTest, OnboardingStepIsClearedByRemovingTheKey) {
    storage.setOnboardingCurrentStep(4);
    storage.setHasCompletedOnboarding(true);
    EXPECT_EQ(storage.onboardingCurrentStep(), 4);
    storage.clearOnboardingCurrentStep();
    // Looks for the key on disk, because a stored 0 would read the same as no step. The completed
    // flag is separate and survives.
    EXPECT_FALSE(reopenedDefaults().object("onboardingCurrentStep").has_value());
    EXPECT_TRUE(storage.hasCompletedOnboarding());
}

TEST_F(SharedStorageSettingsTest, SnippetPacksAreNormalisedAndFallBackToTheDefaults) {
    SnippetPack pack{.id = Uuid::random(),
                     .name = " Sig ",
                     .trigger = "  [[sig]]\n",
                     .replacement = " Cheers ",
                     .context = SnippetContext::appBundle,
                     .appBundlePrefix = " Com.Apple.Mail ",
                     .isEnabled = false};
    SnippetPack blank = pack;
    // A trigger of blanks alone trims to nothing, which makes the pack unusable, so the save drops
    // it and keeps the other one.
    blank.trigger = " \t";
    storage.saveSnippetPacks({blank, pack});
    const std::vector<SnippetPack> loaded = storage.loadSnippetPacks();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], pack.normalized());
    // Normalising trims the prefix and also lowers its case.
    EXPECT_EQ(loaded[0].appBundlePrefix, "com.apple.mail");

    // Stored packs that are all unusable once trimmed load as the defaults, and nothing is written.
    json::Json stored = json::Json::array({blank.toJson()});
    // Stored directly, because saving through the storage would have dropped the blank pack before
    // it could be read.
    storeText("snippetPacks.v1", *json::encode(stored));
    EXPECT_EQ(storage.loadSnippetPacks(), SnippetPack::defaultPacks());
    EXPECT_EQ(storedText("snippetPacks.v1"), *json::encode(stored));

    storeText("snippetPacks.v1", R"([{"id":"not a uuid"}])");
    EXPECT_EQ(storage.loadSnippetPacks(), SnippetPack::defaultPacks());

    // Saving an empty list writes the default packs out, so afterwards the key holds them as real
    // data.
    EXPECT_TRUE(storage.saveSnippetPacks({}));
    json::Json expected = json::Json::array();
    for (const SnippetPack& defaultPack : SnippetPack::defaultPacks())
        expected.push_back(defaultPack.toJson());
    EXPECT_EQ(storedText("snippetPacks.v1"), *json::encode(expected));

    // Packs that cannot be encoded store nothing, and the save says so.
    SnippetPack invalid = pack;
    // The byte C3 opens a two-byte UTF-8 character whose second byte is missing, so the text is
    // not valid UTF-8 and cannot be encoded as JSON.
    invalid.replacement = "caf\xC3";
    EXPECT_FALSE(storage.saveSnippetPacks({invalid}));
    // The failed save left the default packs from the save before it untouched.
    EXPECT_EQ(storedText("snippetPacks.v1"), *json::encode(expected));

    // Packs that cannot reach the disk are not reported as saved either.
    {
        // The limit holds as long as this object lives, so the write fails inside the block and
        // the same save succeeds after it.
        const FileSizeLimit limit(8);
        EXPECT_FALSE(storage.saveSnippetPacks({pack}));
    }
    EXPECT_TRUE(storage.saveSnippetPacks({pack}));
    // Compares the file with memory, to show that the save reported as successful really reached
    // the disk.
    EXPECT_EQ(reopenedDefaults().dataValue("snippetPacks.v1"), defaults.dataValue("snippetPacks.v1"));
}

TEST_F(SharedStorageSettingsTest, PromotionHappensOnceAndKeepsALaterOptOut) {
    storage.setLocalRealtimeV2Enabled(false);
    storage.promoteRealtimeV2IfNeeded();
    EXPECT_TRUE(storage.localRealtimeV2Enabled());
    // The first promotion overrode a switch that was off. This opt-out comes after it and must
    // survive the second call, which finds the stored marker and changes nothing.
    storage.setLocalRealtimeV2Enabled(false);
    storage.promoteRealtimeV2IfNeeded();
    EXPECT_FALSE(storage.localRealtimeV2Enabled());
    EXPECT_EQ(reopenedDefaults().object("experimentalRealtimeV2Promoted"), PropertyValue(true));
}

}  // namespace
}  // namespace parlendo
