/*
 * Follows a locally picked default structure to the account. The storage applies the pick at once
 * and marks it as pending, the service uploads it together with the account's other settings, and
 * the matching answer clears the mark. After a failure the mark stays, and the next refresh
 * request sends the pick again. Uploads are compared by exact body, and requests are counted
 * against earlier totals because setup makes some too.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AccountFixture.h"

namespace parlendo {
namespace {

// A default structure picked while signed in, on its way to the account on the stand-in.
class AccountSyncPickedSettingsTest : public AccountFixture {
  protected:
    // The account as another device left it: Email by default, one rule, one flag.
    void SetUp() override {
        client.updateSettings("email", {{"com.apple.mail", "email"}}, {{"dictation_v2_enabled", false}});
        // The settings were changed directly through client, so the service's cached account has
        // to be refreshed before a pick can build on them.
        sync->refreshBootstrapNow("auth_completed_sign_in");
        settle();
        ASSERT_EQ(storage.effectiveDefaultFormatId(), "email");
    }
    std::vector<standin::RecordedRequest> settingsUploads() { return requestsTo("PUT", "/v1/account/settings"); }

    // Only the default differs from what SetUp stored. The mail rule and the flag have to travel
    // with it, or the upload would not carry the account's other settings.
    static constexpr const char* kNotesSent =
        R"({"defaultFormatId":"notes","appFormatRules":{"com.apple.mail":"email"},)"
        R"("experimentalFlags":{"dictation_v2_enabled":false}})";
};

TEST_F(AccountSyncPickedSettingsTest, APickBecomesTheAccountsSettingWithItsOtherSettingsKept) {
    const std::size_t before = settingsUploads().size();
    ASSERT_TRUE(storage.pickDefaultFormatId("notes"));
    EXPECT_EQ(storage.effectiveDefaultFormatId(), "notes");  // before any answer

    sync->uploadPickedSettings("default_structure_picked");
    settle();
    const std::vector<standin::RecordedRequest> sent = settingsUploads();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().body, kNotesSent);
    const AccountBootstrapSnapshot account = accountOnServer();
    EXPECT_EQ(account.settings.defaultFormatId, "notes");
    EXPECT_EQ(storage.loadBootstrapSnapshot()->settings, account.settings);
    EXPECT_FALSE(storage.pendingAccountDefaultFormatId());
    EXPECT_EQ(entries("account.settings.synced").back().metadata.at("reason").text(), "default_structure_picked");

    // The next start fetches the account again and keeps the pick; nothing more is sent.
    clock.advance(AccountSyncService::kMinimumRefreshInterval);
    sync->refreshBootstrapIfSignedIn("mac_app_launch");
    settle();
    EXPECT_EQ(storage.effectiveDefaultFormatId(), "notes");
    EXPECT_EQ(settingsUploads().size(), before + 1);
}

TEST_F(AccountSyncPickedSettingsTest, AFailedWriteWaitsAndIsSentAgainAtTheNextStart) {
    const struct {
        const char* name;
        double sinceBootstrap;  // seconds between the failure and the next start
        std::size_t fetches;    // of the account at that start
    } cases[] = {{"recent account copy", 10, 0}, {"stale account copy", 400, 1}};
    for (const auto& c : cases) {
        // Puts the account back to email, since the previous case ended with notes on both sides
        // and would leave nothing to change.
        client.updateSettings("email", {{"com.apple.mail", "email"}}, {{"dictation_v2_enabled", false}});
        sync->refreshBootstrapNow("auth_completed_sign_in");
        settle();
        server.enqueue("PUT /v1/account/settings", {.status = 503, .body = "Service Unavailable"});
        const std::size_t uploadsBefore = settingsUploads().size();
        const std::size_t fetchesBefore = requestsTo("GET", "/v1/account/bootstrap").size();

        storage.pickDefaultFormatId("notes");
        sync->uploadPickedSettings("default_structure_picked");
        settle();
        EXPECT_EQ(accountOnServer().settings.defaultFormatId, "email") << c.name;
        EXPECT_EQ(storage.pendingAccountDefaultFormatId(), "notes") << c.name;
        EXPECT_EQ(storage.effectiveDefaultFormatId(), "notes") << c.name;
        EXPECT_TRUE(storage.bootstrapLastError()) << c.name;

        clock.advance(c.sinceBootstrap);
        sync->refreshBootstrapIfSignedIn("mac_app_launch");
        settle();
        const std::vector<standin::RecordedRequest> sent = settingsUploads();
        // The failed upload and its retry make two.
        ASSERT_EQ(sent.size(), uploadsBefore + 2) << c.name;
        EXPECT_EQ(sent.back().body, kNotesSent) << c.name;
        // The extra 1 is the fetch made by accountOnServer() above. After 10 seconds the start
        // retries without fetching; after 400 it fetches once more.
        EXPECT_EQ(requestsTo("GET", "/v1/account/bootstrap").size(), fetchesBefore + c.fetches + 1) << c.name;
        EXPECT_EQ(accountOnServer().settings.defaultFormatId, "notes") << c.name;
        EXPECT_EQ(storage.effectiveDefaultFormatId(), "notes") << c.name;
        EXPECT_FALSE(storage.pendingAccountDefaultFormatId()) << c.name;
        EXPECT_EQ(entries("account.settings.synced").back().metadata.at("reason").text(),
                  "retry_mac_app_launch")
            << c.name;
    }
}

TEST_F(AccountSyncPickedSettingsTest, AnAnswerToAnOlderPickLeavesTheNewerOneWaiting) {
    storage.pickDefaultFormatId("notes");
    storage.pickDefaultFormatId("formal");
    // Plays an answer to the first pick that arrives after the second. The recorded notes does not
    // match the pending formal, so the mark stays and the newer pick remains in effect.
    storage.recordAccountSettingsUpdate("notes", client.updateSettings("notes", {}, {}), clock.now());
    EXPECT_EQ(storage.pendingAccountDefaultFormatId(), "formal");
    EXPECT_EQ(storage.effectiveDefaultFormatId(), "formal");

    // Signed out, a pick is only local, and another user never sees a pick waiting.
    storage.saveAuthState(true, std::nullopt);
    // False tells the caller that there is nothing to upload for an account.
    EXPECT_FALSE(storage.pickDefaultFormatId("social"));
    storage.saveAuthState(true, std::string("user_2"));
    EXPECT_FALSE(storage.pendingAccountDefaultFormatId());
}

}  // namespace
}  // namespace parlendo
