/*
 * Checks how a refresh seeds an account with local data: settings go up when the server's are
 * still pristine, words when the account's list is empty. Each test shapes the local or the server
 * side, calls refresh(), then looks at the recorded PUT requests, the account on the server and
 * the cached snapshot. The uploads follow the fetch, so results are read after settle().
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AccountFixture.h"

namespace parlendo {
namespace {

class AccountSyncSeedingTest : public AccountFixture {
  protected:
    // Uses the immediate refresh, which is not held back by the time window, so a test can refresh
    // several times without moving the clock. settle() then lets the uploads that follow the fetch
    // finish.
    void refresh(const std::string& reason = "auth_completed_sign_in") {
        sync->refreshBootstrapNow(reason);
        settle();
    }
    std::size_t settingsUploads() { return requestsTo("PUT", "/v1/account/settings").size(); }
    std::size_t wordUploads() { return requestsTo("PUT", "/v1/account/custom-words").size(); }
};

// Pristine means the exact format id "text" with no rules and no flags. The comparison is
// case-sensitive, so "Text" counts as a choice made by the user, and so does a flag that is
// present but false.
TEST_F(AccountSyncSeedingTest, OnlyPristineServerSettingsAreReplacedByTheLocalOnes) {
    const struct {
        const char* name;
        std::string defaultFormatId;
        std::map<std::string, std::string> rules;
        std::map<std::string, bool> flags;
        bool uploads;
    } cases[] = {
        {"pristine", "text", {}, {}, true},
        {"another case", "Text", {}, {}, false},
        {"one rule", "text", {{"com.apple.mail", "email"}}, {}, false},
        {"one flag", "text", {}, {{"dictation_v2_enabled", false}}, false},
    };
    for (const auto& c : cases) {
        client.updateSettings(c.defaultFormatId, c.rules, c.flags);  // the account's side
        // Taken after the account's side has been set up, so that the difference shows what the
        // refresh itself sends.
        const std::size_t before = settingsUploads();
        refresh();
        EXPECT_EQ(settingsUploads(), before + (c.uploads ? 1 : 0)) << c.name;
        if (!c.uploads) continue;
        // The local side: "text", no rules and the realtime switch, never stored, hence on.
        EXPECT_EQ(
            requestsTo("PUT", "/v1/account/settings").back().body,
            R"({"defaultFormatId":"text","appFormatRules":{},"experimentalFlags":{"dictation_v2_enabled":true}})");
    }
    const std::vector<PipelineLogEntry> synced = entries("account.settings.synced");
    // Four refreshes but one entry: a skipped upload logs nothing.
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0].metadata.at("reason").text(), "seed_auth_completed_sign_in");
    EXPECT_EQ(synced[0].metadata.at("defaultFormatId").text(), "text");
}

// The local values differ from the pristine ones in format, rules and flag, so each can be
// recognised on the server after the upload.
TEST_F(AccountSyncSeedingTest, TheUploadSendsTheLocalValuesOfItsOwnTimeAndUpdatesTheCache) {
    storage.setDefaultFormatId("notes");
    storage.setAppFormatRule("com.apple.mail", "email");
    storage.setLocalRealtimeV2Enabled(false);
    // Moves the time on after the local changes, so that the cached refresh time can be checked
    // against the moment of the refresh.
    clock.advance(42);
    refresh("mac_app_launch");
    const AccountBootstrapSnapshot account = accountOnServer();
    EXPECT_EQ(account.settings.defaultFormatId, "notes");
    EXPECT_EQ(account.settings.appFormatRules,
              (std::map<std::string, std::string>{{"com.apple.mail", "email"}}));
    EXPECT_EQ(account.settings.experimentalFlags,
              (std::map<std::string, bool>{{"dictation_v2_enabled", false}}));
    const std::optional<AccountBootstrapSnapshot> cached = storage.loadBootstrapSnapshot();
    ASSERT_TRUE(cached);
    // The upload's result has to reach the cache as well; the fetch alone would have left the
    // pristine settings there.
    EXPECT_EQ(cached->settings, account.settings);
    EXPECT_EQ(cached->refreshedAt, clock.now());
    EXPECT_EQ(storage.currentAccountSettings(), account.settings);  // it now has an update time
}

TEST_F(AccountSyncSeedingTest, AnEmptyAccountWordListIsSeededWithTheLocalWordsAsStored) {
    refresh();  // nothing local: no upload
    EXPECT_EQ(wordUploads(), 0u);

    // The id is stored in upper case but expected in lower case in the request, while the texts
    // keep their spaces and capitals.
    const Uuid id = *Uuid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    const std::string stored = R"([{"id":")" + id.upper() + R"(","original":" Teh ","replacement":" THE "}])";
    // Written straight into the defaults, not through addCustomWord, so the test decides the exact
    // stored bytes.
    defaults.set("customWords", Bytes(stored.begin(), stored.end()));
    refresh();
    const std::vector<standin::RecordedRequest> sent = requestsTo("PUT", "/v1/account/custom-words");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        sent[0].body,
        R"({"words":[{"id":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9","original":" Teh ","replacement":" THE "}]})");
    const std::vector<PipelineLogEntry> synced = entries("account.customWords.synced");
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0].metadata.at("count").integerValue(), 1);
    // As with settings, the cache takes over the uploaded words and matches the account without
    // another fetch.
    EXPECT_EQ(storage.loadBootstrapSnapshot()->customWords, accountOnServer().customWords);

    refresh();  // the account has a word now, whatever the local list holds
    EXPECT_EQ(wordUploads(), 1u);
}

TEST_F(AccountSyncSeedingTest, AFailedUploadIsStoredAndLogged) {
    // The error is queued for the PUT alone, so the fetch succeeds and the failure belongs to the
    // seeding step.
    server.enqueue("PUT /v1/account/settings", {.status = 500, .body = "no"});
    refresh();
    // A failed upload is stored in the same place as a failed fetch, although the refresh that led
    // to it went through.
    EXPECT_EQ(storage.bootstrapLastError(), "Upstream error (500): no");
    const std::vector<PipelineLogEntry> failed = entries("account.settings.syncFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, PipelineLogLevel::warning);
    EXPECT_EQ(failed[0].metadata.at("reason").text(), "seed_auth_completed_sign_in");
    EXPECT_TRUE(entries("account.settings.synced").empty());
}

}  // namespace
}  // namespace parlendo
