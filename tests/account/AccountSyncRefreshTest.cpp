/*
 * Exercises the account refresh against the fixture's server, clock and storage, checking when a
 * bootstrap is fetched, what is cached and logged, and how failures and overlaps end. A test
 * prepares stored values or a server reply, asks `sync` for a refresh, waits with settle() or by
 * pumping the main thread, then counts recorded requests or reads log entries.
 * refreshBootstrapIfSignedIn obeys a time window, while refreshBootstrapNow bypasses it and hands
 * its outcome to the caller. Saved times are compared with clock.now() for equality, so the clock
 * has to stand still unless a test advances it.
 */
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "AccountFixture.h"
#include "services/ProxyError.h"

namespace parlendo {
namespace {

constexpr std::string_view kLastRefreshKey = "accountBootstrapLastRefresh";

class AccountSyncRefreshTest : public AccountFixture {
  protected:
    // The count covers the whole test so far, so a loop has to compare it with a count taken
    // before its own step.
    std::size_t bootstrapFetches() { return requestsTo("GET", "/v1/account/bootstrap").size(); }
};

// The limit is inclusive: an age of 300 s fetches and 299 s does not. A stored time one hour ahead
// gives an age of -3600 s, which is below the limit and so also skips the fetch.
TEST_F(AccountSyncRefreshTest, FetchesOnlyWhenTheLastRefreshIsAtLeastFiveMinutesOld) {
    const double now = clock.now().unixSeconds();
    const struct {
        const char* name;
        std::optional<double> lastRefresh;  // seconds since 1970; absent: no key
        bool fetches;
    } cases[] = {
        {"never", std::nullopt, true},  {"zero", 0.0, true},
        {"negative", -5.0, true},       {"299 s ago", now - 299, false},
        {"300 s ago", now - 300, true}, {"an hour ahead", now + 3600, false},
    };
    for (const auto& c : cases) {
        // A fetch saves its own refresh time; each case starts from its stored value.
        if (c.lastRefresh) {
            defaults.set(kLastRefreshKey, *c.lastRefresh);
        } else {
            // An absent key is a separate case from a stored 0, so the key is removed instead of
            // being set to some neutral number.
            defaults.remove(kLastRefreshKey);
        }
        const std::size_t before = bootstrapFetches();
        sync->refreshBootstrapIfSignedIn("mac_app_launch");
        settle();
        EXPECT_EQ(bootstrapFetches(), before + (c.fetches ? 1 : 0)) << c.name;
    }
}

// The two refresh calls differ when nobody is signed in: the conditional one does nothing, while
// the immediate one reports an unauthorized error to its completion.
TEST_F(AccountSyncRefreshTest, SignedOutFetchesNothingAndTheImmediateRefreshFails) {
    // Either half of the auth state is enough to count as signed out: the first round stores a
    // user id with the flag off, the second has the flag on but no user id.
    for (const bool enabled : {false, true}) {
        storage.saveAuthState(enabled, enabled ? std::nullopt : std::optional<std::string_view>("user_1"));
        sync->refreshBootstrapIfSignedIn("auth_state_changed");
        settle();
        std::exception_ptr reported;
        bool done = false;
        sync->refreshBootstrapNow("auth_completed_sign_in", [&](std::exception_ptr error) {
            EXPECT_TRUE(main.isMainThread());
            reported = error;
            done = true;
        });
        // An assertion, not an expectation, because the rethrow below needs the error that the
        // completion delivers.
        ASSERT_TRUE(main.pumpUntil([&] { return done; }));
        try {
            // An exception_ptr cannot be inspected directly; rethrowing it gives the catch clause
            // the concrete type. An error of another type would escape this try and fail the test.
            std::rethrow_exception(reported);
        } catch (const ProxyError& error) {
            EXPECT_EQ(error.kind(), ProxyError::Kind::unauthorized);
            EXPECT_EQ(error.message(), "A valid Clerk session is required");
        }
    }
    // Checked after both rounds, so neither kind of signed-out state reached the server, and the
    // refusal was not logged as an account event either.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(events("account.").empty());
}

TEST_F(AccountSyncRefreshTest, TheImmediateRefreshIgnoresTheWindowAndReturnsWhatItCached) {
    // A refresh one second old is well inside the window and would hold back the conditional call.
    defaults.set(kLastRefreshKey, clock.now().unixSeconds() - 1);
    std::optional<AccountBootstrapSnapshot> returned;
    // Success is reported as a null pointer, so the variable starts with a non-null error.
    // Starting from null would end the wait below before the completion had run.
    std::exception_ptr reported = std::make_exception_ptr(std::runtime_error("not reported"));
    sync->refreshBootstrapNow("auth_completed_sign_in", [&](std::exception_ptr error) { reported = error; });
    ASSERT_TRUE(main.pumpUntil([&] { return reported == nullptr; }));
    // The form without a completion returns the snapshot itself. It fetches again although the
    // call before it has just refreshed, which makes two fetches in total.
    returned = sync->refreshBootstrapNow("auth_completed_registration");
    settle();
    EXPECT_EQ(bootstrapFetches(), 2u);
    EXPECT_EQ(returned->userId, "user_1");
    EXPECT_EQ(returned->refreshedAt, clock.now());
    std::optional<AccountBootstrapSnapshot> cached = storage.loadBootstrapSnapshot();
    ASSERT_TRUE(cached);
    // The settings seed has replaced the pristine settings meanwhile; the rest is as fetched.
    EXPECT_EQ(cached->userId, returned->userId);
    EXPECT_EQ(cached->history, returned->history);
    EXPECT_EQ(storage.bootstrapLastRefresh(), clock.now());
}

// One refresh of an empty account sets off follow-up work, and each step logs a reason built from
// the one passed in: uploads of local data add "seed_", imported history entries add "bootstrap_".
TEST_F(AccountSyncRefreshTest, AppliesInOrderWithTheDerivedReasons) {
    // A local history entry and a local word give the history import and the word upload something
    // to send.
    storage.addHistoryEntry(clip("local"));
    storage.addCustomWord("teh", "the");
    sync->refreshBootstrapIfSignedIn("mac_app_launch");
    settle();
    std::vector<std::pair<std::string, std::string>> logged;  // event, reason
    for (const PipelineLogEntry& entry : allEntries()) {
        if (!entry.event.starts_with("account.")) continue;
        EXPECT_EQ(entry.category, "sync");
        EXPECT_FALSE(entry.sessionId.has_value());
        logged.emplace_back(entry.event, entry.metadata.at("reason").text());
    }
    // Gives the index of the first entry with that event name, so order can be checked without
    // fixing the place of every entry.
    const auto position = [&](std::string_view event) {
        for (std::size_t i = 0; i < logged.size(); ++i) {
            if (logged[i].first == event) return i;
        }
        ADD_FAILURE() << "not logged: " << event;
        return logged.size();
    };
    // One entry for each of the refresh, the settings upload, the word upload, the queued import
    // and the synced history entry.
    ASSERT_EQ(logged.size(), 5u);
    EXPECT_EQ(logged[0],
              (std::pair<std::string, std::string>{"account.bootstrap.refreshed", "mac_app_launch"}));
    EXPECT_EQ(logged[position("account.settings.synced")].second, "seed_mac_app_launch");
    EXPECT_EQ(logged[position("account.customWords.synced")].second, "seed_mac_app_launch");
    EXPECT_EQ(logged[position("account.historyImport.queued")].second, "mac_app_launch");
    // The import has to be queued before its entry is synced. How the two seed uploads fall
    // relative to it is left open.
    EXPECT_LT(position("account.historyImport.queued"), position("account.historyEntry.synced"));
    EXPECT_EQ(logged[position("account.historyEntry.synced")].second, "bootstrap_mac_app_launch");
    const PipelineLogEntry refreshed = entries("account.bootstrap.refreshed").at(0);
    EXPECT_EQ(refreshed.metadata.at("userId").text(), "user_1");
    // The counts describe the account as fetched, hence 0 although one entry and one word exist
    // locally and are sent afterwards.
    EXPECT_EQ(refreshed.metadata.at("historyCount").integerValue(), 0);
    EXPECT_EQ(refreshed.metadata.at("customWordsCount").integerValue(), 0);
    EXPECT_EQ(refreshed.function, "applyBootstrapSnapshot(_:reason:)");
}

TEST_F(AccountSyncRefreshTest, AFailedFetchIsStoredAndLoggedAndKeepsTheCache) {
    // This first, successful refresh fills the cache that the failure must leave untouched.
    sync->refreshBootstrapIfSignedIn("mac_app_launch");
    settle();
    const std::optional<AccountBootstrapSnapshot> cached = storage.loadBootstrapSnapshot();
    // Exactly the 300 s limit, so the second conditional call fetches again and meets the queued
    // 503.
    clock.advance(300);
    server.enqueue("GET /v1/account/bootstrap", {.status = 503, .body = "down"});
    sync->refreshBootstrapIfSignedIn("auth_state_changed");
    settle();
    EXPECT_EQ(storage.bootstrapLastError(), "Upstream error (503): down");
    const std::vector<PipelineLogEntry> failed = entries("account.bootstrap.failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, PipelineLogLevel::warning);
    EXPECT_EQ(failed[0].message, "Upstream error (503): down");
    EXPECT_EQ(failed[0].metadata.at("reason").text(), "auth_state_changed");
    // Compares whole snapshots, so the refresh time inside the cached one must not have moved
    // either.
    EXPECT_EQ(storage.loadBootstrapSnapshot(), cached);
}

// A newer request replaces one that is still waiting for its reply. The replaced one leaves no
// trace in the log or in the stored error: being cancelled does not count as a failure.
TEST_F(AccountSyncRefreshTest, ASecondLaunchCancelsAStalledRefresh) {
    const auto gate = server.holdNextReply("GET /v1/account/bootstrap");
    sync->refreshBootstrapIfSignedIn("mac_app_launch");
    // Waits until the first request has reached the server; cancelled any earlier, it might not be
    // among the two counted below.
    ASSERT_TRUE(main.pumpUntil([&] { return gate->arrived(); }));
    // The time window does not hold this call back, because the stalled refresh has not yet saved
    // a refresh time.
    sync->refreshBootstrapIfSignedIn("auth_state_changed");
    settle();
    gate->release();  // too late: the first transfer was abandoned
    EXPECT_EQ(bootstrapFetches(), 2u);
    const std::vector<PipelineLogEntry> refreshed = entries("account.bootstrap.refreshed");
    ASSERT_EQ(refreshed.size(), 1u);
    EXPECT_EQ(refreshed[0].metadata.at("reason").text(), "auth_state_changed");
    EXPECT_TRUE(entries("account.bootstrap.failed").empty());
    EXPECT_FALSE(storage.bootstrapLastError().has_value());
}

}  // namespace
}  // namespace parlendo
