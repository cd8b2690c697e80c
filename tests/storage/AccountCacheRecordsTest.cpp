/*
 * Checks the JSON form of the cached account records by converting them to trees and text and
 * back. One shared sample snapshot feeds most of the tests, which either compare its output with
 * literal text or damage a single part and expect DecodingError. The snapshot has two ways to
 * become text, toJson followed by json::encode and the direct encodeStored, and the tests hold
 * both to identical output. Missing optional values are tolerated on reading and left out on
 * writing, while a value of the wrong type is refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/AccountBootstrapSnapshot.h"
#include "storage/PendingAccountHistoryMutation.h"
#include "support/Json.h"

namespace parlendo {
namespace {

// Fills every field except hostApp, so that the stored form also shows how an absent optional is
// written. The fractions .25, .5 and .125 are exact in binary, so the dates survive the trip
// through text and can be compared with plain equality.
AccountBootstrapSnapshot fullSnapshot() {
    return AccountBootstrapSnapshot{
        .userId = "user_1",
        .settings = {.defaultFormatId = "email",
                     .appFormatRules = {{"com.apple.mail", "email"}},
                     .experimentalFlags = {{"dictation_v2_enabled", false}},
                     .updatedAt = Date{700000000.25}},
        .customWords = {{.id = "w1", .original = "teh", .replacement = "the"}},
        .history = {{.id = "h1",
                     .rawText = "raw",
                     .formattedText = "Raw.",
                     .formatId = "text",
                     .formatName = "Text",
                     .hostApp = std::nullopt,
                     .timestamp = Date{700000001.5}}},
        .refreshedAt = Date{700000002.125},
    };
}

TEST(AccountBootstrapSnapshotTest, RoundTripsItsStoredForm) {
    const AccountBootstrapSnapshot snapshot = fullSnapshot();
    const std::string text = *json::encode(snapshot.toJson());
    // The literal fixes the key order and the number format as well as the values. Dates are bare
    // numbers, and the history entry has no hostApp key at all, not a null one.
    EXPECT_EQ(
        text,
        R"({"userId":"user_1","settings":{"defaultFormatId":"email","appFormatRules":{"com.apple.mail":)"
        R"("email"},"experimentalFlags":{"dictation_v2_enabled":false},"updatedAt":700000000.25},)"
        R"("customWords":[{"id":"w1","original":"teh","replacement":"the"}],"history":[{"id":"h1",)"
        R"("rawText":"raw","formattedText":"Raw.","formatId":"text","formatName":"Text",)"
        R"("timestamp":700000001.5}],"refreshedAt":700000002.125})");
    EXPECT_EQ(AccountBootstrapSnapshot::fromJson(json::parse(text)), snapshot);
}

// The expected text is built the slow way: encode the whole tree after swapping in the given
// settings and cutting the history. encodeStored must match it byte for byte.
TEST(AccountBootstrapSnapshotTest, ItsStoredTextIsTheEncodedTreeWithTheGivenSettingsAndHistoryLimit) {
    AccountBootstrapSnapshot several = fullSnapshot();
    // These texts need escaping or hold non-ASCII characters, and they go into the id as well as
    // the two text fields. The timestamp of one third has no short decimal form, so both encoders
    // must also agree on how they print numbers. With the sample's own entry the history now has
    // four.
    for (const char* text : {"a/b \"quoted\"", "caf\u00e9 \u2014 \U0001F600", "line\nbreak"}) {
        several.history.push_back({.id = std::string("h-") + text,
                                   .rawText = text,
                                   .formattedText = text,
                                   .formatId = "email",
                                   .formatName = std::nullopt,
                                   .hostApp = "com.example/app",
                                   .timestamp = Date{1.0 / 3.0}});
    }
    // Empty lists must still be written the way the tree encoder writes them.
    AccountBootstrapSnapshot bare = fullSnapshot();
    bare.customWords.clear();
    bare.history.clear();
    // Differs from the snapshot's own settings, so the case that uses it fails if encodeStored
    // ignores its argument.
    AccountSettingsSnapshot picked = several.settings;
    picked.defaultFormatId = "note";
    // Holds references, so the snapshots and settings named here must outlive the loop. Against
    // four entries the limits cover more than enough (100), an exact fit (4), a cut (2) and
    // nothing kept (0).
    const struct {
        const AccountBootstrapSnapshot& snapshot;
        const AccountSettingsSnapshot& settings;
        std::size_t limit;
    } cases[] = {{several, several.settings, 100},
                 {several, picked, 4},
                 {several, several.settings, 2},
                 {several, several.settings, 0},
                 {bare, bare.settings, 10}};
    for (const auto& [snapshot, settings, limit] : cases) {
        json::Json tree = snapshot.toJson();
        tree["settings"] = settings.toJson();
        json::Json& history = tree["history"];
        // The guard is needed because begin() + 100 on a list of four would point past the end.
        // The erase keeps the entries at the front, so a limit of 2 leaves the first two.
        if (history.size() > limit)
            history.erase(history.begin() + static_cast<std::ptrdiff_t>(limit), history.end());
        EXPECT_EQ(snapshot.encodeStored(settings, limit), json::encode(tree)) << "limit " << limit;
    }
    // The byte 0xFF can never occur in UTF-8, so the fourth entry cannot be encoded. A limit of
    // 100 reaches it and gives no text; a limit of 3 stops just before it.
    AccountBootstrapSnapshot invalid = several;
    invalid.history.back().rawText = "\xFF";
    EXPECT_FALSE(invalid.encodeStored(invalid.settings, 100).has_value());
    // Past the limit the entry is not written, so it cannot fail the text.
    EXPECT_TRUE(invalid.encodeStored(invalid.settings, 3).has_value());
}

TEST(AccountBootstrapSnapshotTest, ToleratesMissingListsAndRefreshTime) {
    const std::string settings = R"({"defaultFormatId":"","appFormatRules":{},"experimentalFlags":{}})";
    // The first tail leaves the three keys out and the second sets them to null; both must decode
    // alike. The settings carry no updatedAt in either case.
    for (const std::string& tail :
         {std::string(), std::string(R"(,"customWords":null,"history":null,"refreshedAt":null)")}) {
        const auto decoded = AccountBootstrapSnapshot::fromJson(
            json::parse(R"({"userId":"u","settings":)" + settings + tail + "}"));
        EXPECT_TRUE(decoded.customWords.empty());
        EXPECT_TRUE(decoded.history.empty());
        EXPECT_EQ(decoded.refreshedAt, Date::distantPast());
        EXPECT_FALSE(decoded.settings.updatedAt.has_value());
    }
}

// Each case alters one part of a valid snapshot, so a throw can only come from that part. The word
// lacks its replacement, the first history entry lacks its timestamp, and the second history is an
// object instead of a list. Unlike the lists, userId and settings may not be null.
TEST(AccountBootstrapSnapshotTest, RejectsAnyValueOfTheWrongShape) {
    const json::Json valid = fullSnapshot().toJson();
    const std::vector<std::pair<std::string, json::Json>> replacements{
        {"userId", nullptr},
        {"settings", nullptr},
        {"customWords", json::parse(R"([{"id":"w1","original":"teh"}])")},
        {"history", json::parse(R"([{"id":"h","rawText":"","formattedText":"","formatId":"text"}])")},
        {"history", json::parse(R"({"id":"h"})")},
        {"refreshedAt", "2024-01-01T00:00:00Z"},
    };
    for (const auto& [key, value] : replacements) {
        json::Json broken = valid;
        broken[key] = value;
        EXPECT_THROW(AccountBootstrapSnapshot::fromJson(broken), DecodingError)
            << key << " = " << value.dump();
    }
    json::Json badRule = valid;
    badRule["settings"]["appFormatRules"]["com.x"] = 3;
    EXPECT_THROW(AccountBootstrapSnapshot::fromJson(badRule), DecodingError);
    // The number 1 does not pass for true.
    json::Json badFlag = valid;
    badFlag["settings"]["experimentalFlags"]["x"] = 1;
    EXPECT_THROW(AccountBootstrapSnapshot::fromJson(badFlag), DecodingError);
    // Only updatedAt is optional in the settings shown here; a missing flags map is an error, not
    // an empty map.
    json::Json missingFlags = valid;
    missingFlags["settings"].erase("experimentalFlags");
    EXPECT_THROW(AccountBootstrapSnapshot::fromJson(missingFlags), DecodingError);
}

// A null formatName and a missing hostApp both decode to nullopt, and the unknown key x is
// ignored. Encoding again omits both, so null is not preserved as null.
TEST(AccountHistoryEntrySnapshotTest, OptionalTextsMayBeNullOrMissing) {
    const auto decoded = AccountHistoryEntrySnapshot::fromJson(json::parse(
        R"({"id":"h","rawText":"a","formattedText":"b","formatId":"notes","formatName":null,"timestamp":5.5,"x":1})"));
    EXPECT_EQ(decoded, (AccountHistoryEntrySnapshot{.id = "h",
                                                    .rawText = "a",
                                                    .formattedText = "b",
                                                    .formatId = "notes",
                                                    .formatName = std::nullopt,
                                                    .hostApp = std::nullopt,
                                                    .timestamp = Date{5.5}}));
    EXPECT_EQ(*json::encode(decoded.toJson()),
              R"({"id":"h","rawText":"a","formattedText":"b","formatId":"notes","timestamp":5.5})");
    // Optional means absent or null; a hostApp of the wrong type still fails the entry.
    EXPECT_THROW(
        AccountHistoryEntrySnapshot::fromJson(json::parse(
            R"({"id":"h","rawText":"a","formattedText":"b","formatId":"notes","hostApp":7,"timestamp":5})")),
        DecodingError);
}

TEST(PendingAccountHistoryMutationTest, CodesKindsAndOptionalEntry) {
    const PendingAccountHistoryMutation upsert{.id = "abc",
                                               .kind = PendingAccountHistoryMutation::Kind::upsert,
                                               .entry = fullSnapshot().history.front(),
                                               .queuedAt = Date{10.5}};
    EXPECT_EQ(PendingAccountHistoryMutation::fromJson(upsert.toJson()), upsert);

    const PendingAccountHistoryMutation removal{.id = "abc",
                                                .kind = PendingAccountHistoryMutation::Kind::remove,
                                                .entry = std::nullopt,
                                                .queuedAt = Date{11.25}};
    // The kind named remove in code is stored as "delete", and a mutation without an entry writes
    // no entry key. Changing that word would make queues already stored unreadable.
    EXPECT_EQ(*json::encode(removal.toJson()), R"({"id":"abc","kind":"delete","queuedAt":11.25})");
    EXPECT_EQ(PendingAccountHistoryMutation::fromJson(
                  json::parse(R"({"id":"abc","kind":"delete","entry":null,"queuedAt":11.25})")),
              removal);

    // In order: a kind in the wrong letter case, no kind, an entry that is present but incomplete,
    // and no queuedAt.
    for (const char* text : {R"({"id":"abc","kind":"Delete","queuedAt":11})", R"({"id":"abc","queuedAt":11})",
                             R"({"id":"abc","kind":"upsert","entry":{"id":"x"},"queuedAt":11})",
                             R"({"id":"abc","kind":"upsert"})"}) {
        EXPECT_THROW(PendingAccountHistoryMutation::fromJson(json::parse(text)), DecodingError) << text;
    }
}

}  // namespace
}  // namespace parlendo
