/*
 * Exercises how SharedStorage keeps an account's snapshot, its pending history changes and its
 * import completions. Tests write through the storage methods, or put raw values straight into the
 * defaults, then read back through the storage, through reopened defaults or through a second
 * storage on the same folder. The snapshot views depend on the signed-in user, so a snapshot has
 * to be saved and a matching user recorded before they return anything. The change queue lives
 * apart from the snapshot's keys and survives clearing them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/StorageFixture.h"

namespace parlendo {
namespace {

// Adds sample records to the storage fixture; the tests below share its storage, defaults, clock
// and log.
class AccountCacheTest : public StorageTest {
  protected:
    // The words carry padding, mixed case, a line break and a blank original on purpose, to show
    // what conversion to local records changes. Only the first word's id is a UUID. Passing
    // nullopt for the second argument gives settings without an update time.
    AccountBootstrapSnapshot snapshot(std::string userId, std::optional<Date> settingsUpdatedAt = Date{5}) {
        return AccountBootstrapSnapshot{
            .userId = std::move(userId),
            .settings = {.defaultFormatId = "email",
                         .appFormatRules = {},
                         .experimentalFlags = {},
                         .updatedAt = settingsUpdatedAt},
            .customWords = {{.id = "6f0e1d9c-3a4b-4c5d-8e9f-0a1b2c3d4e5f",
                             .original = " New\tYORK ",
                             .replacement = "\tNew York "},
                            {.id = "word-2", .original = "\nteh ", .replacement = "the"},
                            {.id = "word-3", .original = "  ", .replacement = "x"}},
            .history = {{.id = "entry-1",
                         .rawText = "r",
                         .formattedText = "f",
                         .formatId = "pro",
                         .formatName = std::nullopt,
                         .hostApp = "app",
                         .timestamp = Date{9}}},
            .refreshedAt = Date::fromUnix(1700000000.5)};
    }
    static PendingAccountHistoryMutation mutation(std::string id, PendingAccountHistoryMutation::Kind kind) {
        return PendingAccountHistoryMutation{
            .id = std::move(id), .kind = kind, .entry = std::nullopt, .queuedAt = Date{1}};
    }
    // Turns the queue into lines such as "b upsert", in queue order, so one comparison checks ids,
    // kinds and order together. Removals show as "delete", their stored name.
    static std::vector<std::string> describe(const std::vector<PendingAccountHistoryMutation>& queue) {
        std::vector<std::string> result;
        for (const auto& m : queue) {
            result.push_back(m.id + " " + std::string(PendingAccountHistoryMutation::rawValue(m.kind)));
        }
        return result;
    }
};

// Errors are trimmed at both ends when set. Saving a snapshot also records its user and refresh
// time under their own keys and removes the error, since a successful refresh supersedes it.
TEST_F(AccountCacheTest, SavingTheSnapshotStoresItsCompanionsAndClearsTheLastError) {
    storage.setBootstrapLastError(" \n network down \t");
    EXPECT_EQ(storage.bootstrapLastError(), "network down");
    const AccountBootstrapSnapshot saved = snapshot("user_1");
    storage.saveBootstrapSnapshot(saved);
    const PlistUserDefaults disk = reopenedDefaults();
    EXPECT_EQ(disk.stringValue("accountBootstrapSnapshotUserId"), "user_1");
    // The companion key holds Unix seconds, here the same 1700000000.5 the sample was built from.
    EXPECT_EQ(disk.object("accountBootstrapLastRefresh"), PropertyValue(1700000000.5));
    EXPECT_FALSE(disk.object("accountBootstrapLastError").has_value());
    EXPECT_EQ(storage.loadBootstrapSnapshot(), saved);
    EXPECT_EQ(storage.bootstrapLastRefresh(), Date::fromUnix(1700000000.5));

    // An error of nothing but white space counts as no error. Storing "boom" next gives the
    // nullopt call something to remove.
    storage.setBootstrapLastError(" \n");
    EXPECT_FALSE(storage.bootstrapLastError().has_value());
    storage.setBootstrapLastError("boom");
    storage.setBootstrapLastError(std::nullopt);
    EXPECT_FALSE(defaults.object("accountBootstrapLastError").has_value());
}

// Raw values go straight into the defaults to cover what a snapshot save would not write. Zero,
// negative and NaN read as no refresh, while the text "12" and the integer 7 are accepted as Unix
// seconds.
TEST_F(AccountCacheTest, LastRefreshCountsOnlyPositiveTimes) {
    const std::vector<std::pair<PropertyValue, std::optional<Date>>> cases{
        {0.0, std::nullopt},
        {-5.0, std::nullopt},
        {std::nan(""), std::nullopt},
        {"12", Date::fromUnix(12)},
        {std::int64_t{7}, Date::fromUnix(7)},
    };
    for (const auto& [stored, expected] : cases) {
        defaults.set("accountBootstrapLastRefresh", stored);
        EXPECT_EQ(storage.bootstrapLastRefresh(), expected);
    }
    // distantPast is what a snapshot decoded without a refresh time carries, so saving one must
    // not appear as a real refresh.
    AccountBootstrapSnapshot ancient = snapshot("user_1");
    ancient.refreshedAt = Date::distantPast();
    storage.saveBootstrapSnapshot(ancient);
    EXPECT_FALSE(storage.bootstrapLastRefresh().has_value());
}

// The error is set after the snapshot because saving would clear it, and the test needs all the
// snapshot keys present before clearing.
TEST_F(AccountCacheTest, ClearRemovesTheSnapshotKeysButKeepsQueueAndImports) {
    storage.saveBootstrapSnapshot(snapshot("user_1"));
    storage.setBootstrapLastError("e");
    storage.enqueueHistoryDelete(Uuid::random());
    storage.markHistoryImportCompleted("user_1");
    storage.clearAccountCaches();
    const PropertyDictionary left = reopenedDefaults().dictionaryRepresentation();
    std::vector<std::string> keys;
    for (const auto& [key, value] : left) keys.push_back(key);
    // Only the import record remains in the defaults, yet the queue still returns its one deletion
    // below, because it is kept outside them. Losing it here would drop a change not yet sent.
    EXPECT_EQ(keys, std::vector<std::string>{"accountHistoryImportCompletions"});
    EXPECT_FALSE(storage.loadBootstrapSnapshot().has_value());
    EXPECT_EQ(storage.loadPendingHistoryMutations().size(), 1u);
}

// The settings object lacks its required members, so the whole snapshot fails to decode. Reading
// reports none and must not erase or rewrite the stored text.
TEST_F(AccountCacheTest, AnUndecodableSnapshotReadsAsNoneAndStays) {
    storeText("accountBootstrapSnapshot", R"({"userId":"user_1","settings":{},"history":[]})");
    EXPECT_FALSE(storage.loadBootstrapSnapshot().has_value());
    // The same user as in the text, so the missing settings come from the failed decoding and not
    // from a mismatch of users.
    signIn("user_1");
    EXPECT_FALSE(storage.currentAccountSettings().has_value());
    EXPECT_EQ(storedText("accountBootstrapSnapshot"), R"({"userId":"user_1","settings":{},"history":[]})");
}

// The snapshot is served when its user id equals the recorded one exactly, letter case included.
// The enabled flag plays no part: with authentication off, user_1 still gets the data.
TEST_F(AccountCacheTest, ViewsServeOnlyTheSignedInUsersSnapshot) {
    storage.saveBootstrapSnapshot(snapshot("user_1"));
    struct Case {
        std::string name;
        std::optional<std::string> signedIn;
        bool enabled;
        bool served;
    };
    const std::vector<Case> cases{
        {"nobody", std::nullopt, true, false},
        {"same user", "user_1", true, true},
        {"same user, authentication off", "user_1", false, true},
        {"other user", "user_2", true, false},
        {"letter case differs", "USER_1", true, false},
    };
    for (const Case& c : cases) {
        storage.saveAuthState(c.enabled, c.signedIn);
        EXPECT_EQ(storage.currentAccountSettings().has_value(), c.served) << c.name;
        EXPECT_EQ(storage.accountCustomWords().size(), c.served ? 3u : 0u) << c.name;
        EXPECT_EQ(storage.accountHistoryEntries().size(), c.served ? 1u : 0u) << c.name;
    }
    // Settings without an update time are withheld even from the right user, while the words of
    // the same snapshot are still served.
    storage.saveBootstrapSnapshot(snapshot("user_1", std::nullopt));
    storage.saveAuthState(true, "user_1");
    EXPECT_FALSE(storage.currentAccountSettings().has_value());
    EXPECT_EQ(storage.accountCustomWords().size(), 3u);
}

// Conversion trims spaces and tabs at the ends and lowercases the original but not the
// replacement. " New\tYORK " becomes "new\tyork", its inner tab kept, and "\tNew York " becomes
// "New York". An id that is a UUID is carried over; "word-2" is not one, so it gets a new id.
TEST_F(AccountCacheTest, AccountWordsAndEntriesConvertToLocalRecords) {
    storage.saveBootstrapSnapshot(snapshot("user_1"));
    signIn("user_1");
    const auto words = storage.accountCustomWords();
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].id.lower(), "6f0e1d9c-3a4b-4c5d-8e9f-0a1b2c3d4e5f");
    EXPECT_EQ(words[0].original, "new\tyork");
    EXPECT_EQ(words[0].replacement, "New York");
    EXPECT_EQ(words[1].original, "\nteh");                       // line breaks are not trimmed
    EXPECT_EQ(words[2].original, "");                            // kept, not filtered
    EXPECT_NE(storage.accountCustomWords()[1].id, words[1].id);  // a fresh id per call

    const auto entries = storage.accountHistoryEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].formatId, "pro");
    EXPECT_EQ(entries[0].hostApp, "app");
    EXPECT_EQ(entries[0].timestamp, Date{9});
}

// Enqueuing drops every earlier change to the same id and appends the new one at the end. The
// queue starts as a upsert, b upsert, a delete; after the upsert it is b, a, and the later delete
// takes the place of that upsert.
TEST_F(AccountCacheTest, QueueReplacesEarlierChangesOfTheSameEntry) {
    using Kind = PendingAccountHistoryMutation::Kind;
    const Uuid a = Uuid::random();
    const std::string aId = a.lower();
    storage.savePendingHistoryMutations(
        {mutation(aId, Kind::upsert), mutation("b", Kind::upsert), mutation(aId, Kind::remove)});

    TranscriptionEntry entry{.id = a,
                             .rawText = "r",
                             .formattedText = "f",
                             .formatId = "notes",
                             .formatName = "Notes",
                             .hostApp = std::nullopt,
                             .timestamp = Date{3}};
    // Sets a known time, since queuedAt comes from the clock and not from the entry's own
    // timestamp of 3.
    clock.setNow(Date{800000000.5});
    storage.enqueueHistoryUpsert(entry);
    const auto queue = storage.loadPendingHistoryMutations();
    EXPECT_EQ(describe(queue), (std::vector<std::string>{"b upsert", aId + " upsert"}));
    EXPECT_EQ(queue[1].queuedAt, Date{800000000.5});
    // The queued copy identifies the entry by the lowercase form of its UUID, the same text as the
    // mutation's id. Matching of earlier changes relies on that spelling.
    EXPECT_EQ(queue[1].entry, (AccountHistoryEntrySnapshot{.id = aId,
                                                           .rawText = "r",
                                                           .formattedText = "f",
                                                           .formatId = "notes",
                                                           .formatName = "Notes",
                                                           .hostApp = std::nullopt,
                                                           .timestamp = Date{3}}));

    storage.enqueueHistoryDelete(a);
    EXPECT_EQ(describe(storage.loadPendingHistoryMutations()),
              (std::vector<std::string>{"b upsert", aId + " delete"}));

    storage.savePendingHistoryMutations({});
    EXPECT_FALSE(defaults.object("pendingAccountHistoryMutations").has_value());
    EXPECT_TRUE(storage.loadPendingHistoryMutations().empty());
}

// The move happens while a SharedStorage is constructed, so each call of reopened() below stands
// for a new start. Readable changes go into the queue and the old key is removed.
TEST_F(AccountCacheTest, AQueueKeptInTheCacheByAnEarlierVersionMovesIntoItsFileAndWhatCannotBeReadIsKept) {
    // The middle change has the unknown kind "move"; its neighbours must still be loaded, in
    // order.
    const std::string stored =
        R"([{"id":"a","kind":"upsert","queuedAt":1},{"id":"b","kind":"move","queuedAt":1},)"
        R"({"id":"c","kind":"delete","queuedAt":1}])";
    storeText("pendingAccountHistoryMutations", stored);
    const auto reopened = [&] { return SharedStorage(defaults, dir / "support", notifications, clock, log); };
    EXPECT_EQ(describe(reopened().loadPendingHistoryMutations()), (std::vector<std::string>{"a upsert", "c delete"}));
    EXPECT_FALSE(reopenedDefaults().object("pendingAccountHistoryMutations"));
    const auto kept = reopenedDefaults().arrayValue("pendingAccountHistoryMutations.undecodable");
    // Stops the test here if the shape is wrong, because the next line dereferences both levels.
    ASSERT_TRUE(kept && kept->size() == 1u && (*kept)[0].is<Bytes>());
    const Bytes& keptData = *(*kept)[0].getIf<Bytes>();
    // The whole original text is kept as bytes, not just the change that failed, so nothing about
    // its context is lost.
    EXPECT_EQ(std::string(keptData.begin(), keptData.end()), stored);

    // A value that is not JSON at all is kept too, beside the earlier one.
    storeText("pendingAccountHistoryMutations", "not json");
    // The second start finds nothing readable under the old key, and the queue already in the file
    // must come through unchanged.
    EXPECT_EQ(describe(reopened().loadPendingHistoryMutations()), (std::vector<std::string>{"a upsert", "c delete"}));
    EXPECT_EQ(defaults.arrayValue("pendingAccountHistoryMutations.undecodable")->size(), 2u);

    // Both starts had to set something aside, so the log must hold exactly two such warnings, each
    // naming the constructor and the key the data went to. Other events are skipped.
    std::vector<std::string> warnings;
    for (const PipelineLogEntry& entry : log.recentEntries(100)) {
        if (entry.event != "storage.pendingHistory.movedAside") continue;
        EXPECT_EQ(entry.level, PipelineLogLevel::warning);
        EXPECT_EQ(entry.metadata.at("movedTo").text(), "pendingAccountHistoryMutations.undecodable");
        warnings.push_back(entry.function);
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{"SharedStorage.init", "SharedStorage.init"}));
}

// Both storages reach the queue through the same support folder. If the write were delayed until
// later or until destruction, the second one would find nothing.
TEST_F(AccountCacheTest, AQueuedChangeIsOnDiskBeforeTheCallReturns) {
    const Uuid id = Uuid::random();
    storage.enqueueHistoryDelete(id);
    // Read by a second storage while the first still runs, as a start after a kill would.
    EXPECT_EQ(describe(SharedStorage(defaults, dir / "support", notifications, clock, log).loadPendingHistoryMutations()),
              std::vector<std::string>{id.lower() + " delete"});
}

// The record maps each user to the Unix time of the latest completion. user_1 is marked at 0,
// user_2 at 60 and user_1 again at 120 seconds from the start, so the second mark replaces the
// first and user_2 ends up 60 behind.
TEST_F(AccountCacheTest, ImportCompletionsAreKeptPerUser) {
    EXPECT_FALSE(storage.hasCompletedHistoryImport("user_1"));
    storage.markHistoryImportCompleted("user_1");
    clock.advance(60);
    storage.markHistoryImportCompleted("user_2");
    clock.advance(60);
    storage.markHistoryImportCompleted("user_1");
    EXPECT_EQ(reopenedDefaults().dictionaryValue("accountHistoryImportCompletions"),
              (PropertyDictionary{{"user_1", clock.now().unixSeconds()},
                                  {"user_2", clock.now().unixSeconds() - 60}}));
    EXPECT_TRUE(storage.hasCompletedHistoryImport("user_2"));

    // One value that is not a number makes the whole record unreadable, so even user_1 with a
    // valid 5.0 counts as not imported. Marking user_4 then starts a new record with that single
    // user.
    defaults.set("accountHistoryImportCompletions", PropertyDictionary{{"user_1", 5.0}, {"user_3", "soon"}});
    EXPECT_FALSE(storage.hasCompletedHistoryImport("user_1"));
    storage.markHistoryImportCompleted("user_4");
    EXPECT_EQ(defaults.dictionaryValue("accountHistoryImportCompletions")->size(), 1u);
    // Whole numbers stored as integers are accepted as well as floating-point ones.
    defaults.set("accountHistoryImportCompletions", PropertyDictionary{{"user_5", std::int64_t{7}}});
    EXPECT_TRUE(storage.hasCompletedHistoryImport("user_5"));
}

}  // namespace
}  // namespace parlendo
