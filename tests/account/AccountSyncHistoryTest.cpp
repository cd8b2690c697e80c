#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "AccountFixture.h"
#include "account/AccountWireFormat.h"
#include "platform/FileSystem.h"

namespace parlendo {
namespace {

// Reaches the log unchanged as the reason of a synced entry. A flush that follows a bootstrap logs
// that refresh's reason with a prefix instead.
constexpr std::string_view kReason = "app_transcription_saved";

class AccountSyncHistoryTest : public AccountFixture {
  protected:
    AccountSyncHistoryTest() {
        // A cached account for the updaters to work on, and the one-time import done.
        sync->refreshBootstrapNow("auth_completed_sign_in");
        // Without this wait a test's first steps would run alongside the refresh and its import.
        settle();
    }
    // Returns only when the flush is over, so it does not suit a test that holds a reply: settle()
    // would wait for an answer that the test has yet to release.
    void flush() {
        sync->flushPendingHistoryMutationsIfSignedIn(std::string(kReason));
        settle();
    }
    // The service of the program's next launch, over the same storage.
    void relaunch() {
        // Whether refused clips were already put back is remembered per service instance, so a new
        // one starts that afresh, while the queue and the refused clips live on in the storage.
        sync = AccountSyncService::create({.client = client,
                                           .storage = storage,
                                           .log = log,
                                           .clock = clock,
                                           .tasks = tasks,
                                           .mainExecutor = main});
    }
    // Keeps the stored order, so comparisons check the sequence as well as the content.
    std::vector<std::string> queuedIds() {
        std::vector<std::string> ids;
        for (const PendingAccountHistoryMutation& mutation : storage.loadPendingHistoryMutations()) {
            ids.push_back(mutation.id);
        }
        return ids;
    }
    // Counts attempts, not successes: posts that were refused or failed are listed too, and so are
    // those a test makes directly through client.
    std::vector<std::string> postedIds() {
        std::vector<std::string> ids;
        for (const standin::RecordedRequest& request : requestsTo("POST", "/v1/account/history")) {
            ids.push_back(json::parse(request.body)["id"].get<std::string>());
        }
        return ids;
    }
    std::vector<std::string> cachedIds() {
        std::vector<std::string> ids;
        const std::optional<AccountBootstrapSnapshot> cached = storage.loadBootstrapSnapshot();
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded here and the empty list returned before the empty optional would be
        // dereferenced.
        EXPECT_TRUE(cached);
        if (!cached) return ids;
        for (const AccountHistoryEntrySnapshot& entry : cached->history) ids.push_back(entry.id);
        return ids;
    }
    // The form in which the service sends and caches a clip: the same fields with the identifier
    // in lower case. Whole snapshots can therefore be compared, not just identifiers.
    static AccountHistoryEntrySnapshot asSent(const TranscriptionEntry& entry) {
        return AccountHistoryEntrySnapshot{.id = entry.id.lower(),
                                           .rawText = entry.rawText,
                                           .formattedText = entry.formattedText,
                                           .formatId = entry.formatId,
                                           .formatName = entry.formatName,
                                           .hostApp = entry.hostApp,
                                           .timestamp = entry.timestamp};
    }
};

TEST_F(AccountSyncHistoryTest, AClipSavedWhileSignedOutWaitsForTheNextSignIn) {
    storage.saveAuthState(true, std::nullopt);
    const TranscriptionEntry saved = clip("while signed out");
    // Without a user the clip is still queued; only the sending is held back.
    sync->queueHistoryUpsert(saved, kReason);
    settle();
    EXPECT_TRUE(postedIds().empty());
    EXPECT_EQ(queuedIds(), std::vector<std::string>{saved.id.lower()});

    // The caches are emptied but the upload queue has to outlive this call, otherwise the clip
    // would be lost before the next sign-in.
    storage.clearAccountCaches();
    storage.saveAuthState(true, "user_1");
    sync->refreshBootstrapIfSignedIn("auth_state_changed");
    settle();
    EXPECT_EQ(accountOnServer().history, std::vector<AccountHistoryEntrySnapshot>{asSent(saved)});
    EXPECT_TRUE(queuedIds().empty());
    // The prefixed reason shows that the refresh itself set off the flush, with no separate
    // request for one.
    EXPECT_EQ(entries("account.historyEntry.synced").at(0).metadata.at("reason").text(),
              "bootstrap_auth_state_changed");
}

TEST_F(AccountSyncHistoryTest, AFailedUploadStopsTheFlushAtItsHead) {
    const TranscriptionEntry a = clip("a"), b = clip("b"), c = clip("c");
    for (const TranscriptionEntry& entry : {a, b, c}) storage.enqueueHistoryUpsert(entry);
    // Scripted replies are used up in order: a is accepted, b meets the 503, and the flush ends
    // there with b still at the head.
    server.enqueue("POST /v1/account/history",
                   {.status = 201, .body = accountwire::encodeHistoryEntryCreate(asSent(a))});
    server.enqueue("POST /v1/account/history", {.status = 503, .body = "busy"});
    flush();
    EXPECT_EQ(postedIds(), (std::vector<std::string>{a.id.lower(), b.id.lower()}));  // c is not tried
    EXPECT_EQ(queuedIds(), (std::vector<std::string>{b.id.lower(), c.id.lower()}));
    // The success before the failure is kept: a has left the queue and stands in the cached
    // history.
    EXPECT_EQ(cachedIds(), std::vector<std::string>{a.id.lower()});
    const std::vector<PipelineLogEntry> failed = entries("account.historyEntry.syncFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, PipelineLogLevel::warning);
    EXPECT_EQ(failed[0].message, "Upstream error (503): busy");
    EXPECT_EQ(failed[0].metadata.at("entryId").text(), b.id.lower());
    // The storage keeps the same text as the last error until a later flush succeeds, which is
    // checked at the end.
    EXPECT_EQ(storage.bootstrapLastError(), "Upstream error (503): busy");

    flush();  // the next flush starts again from b
    EXPECT_EQ(postedIds(),
              (std::vector<std::string>{a.id.lower(), b.id.lower(), b.id.lower(), c.id.lower()}));
    EXPECT_TRUE(queuedIds().empty());
    EXPECT_FALSE(storage.bootstrapLastError().has_value());
}

TEST_F(AccountSyncHistoryTest, ANewDictationIsSentBeforeTheBacklog) {
    storage.saveAuthState(true, std::nullopt);  // the backlog of an offline stretch
    const TranscriptionEntry a = clip("a"), b = clip("b"), fresh = clip("fresh");
    for (const TranscriptionEntry& entry : {a, b}) storage.enqueueHistoryUpsert(entry);
    storage.saveAuthState(true, "user_1");
    // This call queues the clip and starts the flush. By order of queueing alone the posts would
    // be a, b, fresh; the new clip overtakes the backlog, which then follows in its own order.
    sync->queueHistoryUpsert(fresh, kReason);
    settle();
    EXPECT_EQ(postedIds(), (std::vector<std::string>{fresh.id.lower(), a.id.lower(), b.id.lower()}));
    EXPECT_TRUE(queuedIds().empty());
}

TEST_F(AccountSyncHistoryTest, TheCachedHistoryKeepsTwoHundredEntriesNewestFirst) {
    AccountBootstrapSnapshot cached = *storage.loadBootstrapSnapshot();
    std::vector<TranscriptionEntry> old;
    // One more than the cap: the service sends the history it holds.
    for (int i = 0; i < 201; ++i) {
        old.push_back(clip("old " + std::to_string(i)));
        // Appended in rising order, so old 0 stands at the front of the cached history and old 200
        // at its end.
        cached.history.push_back(asSent(old.back()));
    }
    storage.saveBootstrapSnapshot(cached);
    const TranscriptionEntry fresh = clip("fresh");
    sync->queueHistoryUpsert(fresh, kReason);
    settle();
    std::vector<std::string> ids = cachedIds();
    ASSERT_EQ(ids.size(), 200u);
    EXPECT_EQ(ids.front(), fresh.id.lower());
    // The 201 cached entries and the fresh one make 202. Cutting to 200 keeps fresh and old 0 to
    // 198, so old 199 and old 200 fall off the end.
    EXPECT_EQ(ids.back(), old[198].id.lower());

    sync->queueHistoryUpsert(old[50], kReason);  // already cached: moves to the front
    settle();
    ids = cachedIds();
    ASSERT_EQ(ids.size(), 200u);
    EXPECT_EQ(ids[0], old[50].id.lower());
    EXPECT_EQ(ids[1], fresh.id.lower());
    // An entry that is already cached is moved, not added a second time, so the length stays at
    // 200 and nothing falls off.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), old[50].id.lower()), 1);
    const PipelineLogEntry synced = entries("account.historyEntry.synced").back();
    EXPECT_EQ(synced.metadata.at("entryId").text(), old[50].id.lower());
    EXPECT_EQ(synced.metadata.at("formatId").text(), "text");
    EXPECT_EQ(synced.metadata.at("reason").text(), kReason);

    // Several changes written down in one record: each applied in turn, so the entry the cap
    // dropped stays dropped though a later delete makes room.
    const TranscriptionEntry newer = clip("newer"), newest = clip("newest");
    storage.enqueueHistoryUpsert(newer);
    storage.enqueueHistoryDelete(fresh.id);
    storage.enqueueHistoryUpsert(newest);
    storage.enqueueHistoryUpsert(old[10]);
    flush();
    ids = cachedIds();
    ASSERT_EQ(ids.size(), 200u);
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 4),
              (std::vector<std::string>{old[10].id.lower(), newest.id.lower(), newer.id.lower(),
                                        old[50].id.lower()}));
    // Starting from 200 entries, newer makes 201 and pushes out old 198, the delete of fresh
    // leaves 199, newest brings back 200, and old 10 only moves to the front. The tail is
    // therefore old 197.
    EXPECT_EQ(ids.back(), old[197].id.lower());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), fresh.id.lower()), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), old[198].id.lower()), 0);
}

TEST_F(AccountSyncHistoryTest, DeletesAreSentAndUnsendableMutationsDoNotBlockTheQueue) {
    const TranscriptionEntry kept = clip("kept"), gone = clip("gone");
    sync->queueHistoryUpsert(kept, kReason);
    sync->queueHistoryUpsert(gone, kReason);
    settle();
    storage.enqueueHistoryDelete(gone.id);
    // Ahead of the real delete: an upsert without its entry, and a delete whose identifier would
    // address the collection's parent.
    using Kind = PendingAccountHistoryMutation::Kind;
    // Replaces the whole queue. The real delete is read back from the stored queue while the
    // argument is being built, before the save overwrites it, and is placed last, behind both
    // mutations that cannot be sent.
    storage.savePendingHistoryMutations(
        {{.id = "x", .kind = Kind::upsert, .entry = std::nullopt, .queuedAt = Date{1}},
         {.id = "..", .kind = Kind::remove, .entry = std::nullopt, .queuedAt = Date{2}},
         storage.loadPendingHistoryMutations().at(0)});
    flush();
    EXPECT_TRUE(queuedIds().empty());
    // Only the delete of gone goes out as a request below the history path.
    EXPECT_EQ(requestsTo("DELETE", "/v1/account/history/").size(), 1u);
    const std::vector<PendingAccountHistoryMutation> rejected = storage.loadRejectedHistoryMutations();
    // The two are treated differently: the delete with the unusable identifier is set aside, while
    // the upsert without an entry just leaves the queue, as it has no content that could be sent
    // later.
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected[0].id, "..");
    EXPECT_EQ(cachedIds(), std::vector<std::string>{kept.id.lower()});
    EXPECT_EQ(accountOnServer().history, std::vector<AccountHistoryEntrySnapshot>{asSent(kept)});
    const std::vector<PipelineLogEntry> deleted = entries("account.historyEntry.deleted");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].metadata.at("entryId").text(), gone.id.lower());
}

TEST_F(AccountSyncHistoryTest, AnUpsertQueuedDuringAnUploadSurvivesIt) {
    const TranscriptionEntry first = clip("first version");
    TranscriptionEntry second = first;
    // Same identifier, other text: only the content and the time of queueing tell the two versions
    // apart.
    second.formattedText = "Second version.";
    const TranscriptionEntry other = clip("other");
    storage.enqueueHistoryUpsert(first);
    // Holding the answer opens a window in which the queue can change while an upload is under
    // way.
    const auto gate = server.holdNextReply("POST /v1/account/history");
    sync->flushPendingHistoryMutationsIfSignedIn(std::string(kReason));
    // Pumping instead of blocking lets main-thread work run while the test waits for the request
    // to arrive.
    ASSERT_TRUE(main.pumpUntil([&] { return gate->arrived(); }));
    // Gives the second version a later queueing time than the one being sent.
    clock.advance(1);
    storage.enqueueHistoryUpsert(second);  // the same entry, queued anew while it is being sent
    storage.enqueueHistoryUpsert(other);
    gate->release();
    settle();
    const std::vector<PendingAccountHistoryMutation> queue = storage.loadPendingHistoryMutations();
    // The finished upload may take out only the version it sent; removal by identifier alone would
    // lose the second text. The running flush does not pick up what was queued after it began, so
    // both newcomers wait for the next one.
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].entry, asSent(second));
    EXPECT_EQ(queue[1].id, other.id.lower());

    flush();
    EXPECT_TRUE(queuedIds().empty());
    EXPECT_EQ(accountOnServer().history,
              (std::vector<AccountHistoryEntrySnapshot>{asSent(other), asSent(second)}));
}

TEST_F(AccountSyncHistoryTest, AnEntryRefusedForGoodIsSetAsideAndTheFlushGoesOn) {
    const TranscriptionEntry refused = clip("refused"), b = clip("b"), c = clip("c");
    for (const TranscriptionEntry& entry : {refused, b, c}) storage.enqueueHistoryUpsert(entry);
    // A 503 stops the flush, but a 422 concerns this entry alone, so it is set aside and b and c
    // are still sent.
    server.enqueue("POST /v1/account/history", {.status = 422, .body = R"({"error":"too long"})"});
    flush();
    EXPECT_TRUE(queuedIds().empty());
    const std::vector<PendingAccountHistoryMutation> rejected = storage.loadRejectedHistoryMutations();
    ASSERT_EQ(rejected.size(), 1u);
    // The complete entry is kept, not just its identifier, because a later launch has to be able
    // to send it again.
    EXPECT_EQ(rejected[0].entry, asSent(refused));
    EXPECT_EQ(accountOnServer().history, (std::vector<AccountHistoryEntrySnapshot>{asSent(c), asSent(b)}));
    const std::vector<PipelineLogEntry> logged = entries("account.historyEntry.rejected");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, PipelineLogLevel::warning);
    EXPECT_EQ(logged[0].metadata.at("status").integerValue(), 422);
    EXPECT_EQ(logged[0].metadata.at("entryId").text(), refused.id.lower());
    // A refusal has its own log event and does not count as a failed synchronisation.
    EXPECT_TRUE(entries("account.historyEntry.syncFailed").empty());
}

TEST_F(AccountSyncHistoryTest, ARefusedClipIsTriedAgainAtTheNextLaunches) {
    const TranscriptionEntry refused = clip("refused"), b = clip("b");
    for (const TranscriptionEntry& entry : {refused, b}) storage.enqueueHistoryUpsert(entry);
    server.enqueue("POST /v1/account/history", {.status = 404, .body = "Not Found"});  // a passing fault
    flush();
    EXPECT_EQ(accountOnServer().history, std::vector<AccountHistoryEntrySnapshot>{asSent(b)});
    flush();  // the same launch does not ask again
    // Still two posts after two flushes: the refused clip stays aside for as long as this service
    // instance lives.
    EXPECT_EQ(postedIds(), (std::vector<std::string>{refused.id.lower(), b.id.lower()}));

    // The next launch: its first flush puts the clip back at the end of the queue.
    const TranscriptionEntry c = clip("c");
    // Queued before the relaunch, so c stands ahead of the refused clip when that is put back at
    // the end.
    storage.enqueueHistoryUpsert(c);
    relaunch();
    flush();
    // The second launch sends c and then the refused clip. The history lists the latest arrival
    // first, which gives refused, c, b.
    EXPECT_EQ(accountOnServer().history,
              (std::vector<AccountHistoryEntrySnapshot>{asSent(refused), asSent(c), asSent(b)}));
    EXPECT_TRUE(queuedIds().empty());
    EXPECT_TRUE(storage.loadRejectedHistoryMutations().empty());
    EXPECT_EQ(cachedIds(), (std::vector<std::string>{refused.id.lower(), c.id.lower(), b.id.lower()}));
    EXPECT_EQ(entries("account.historyEntry.requeued").at(0).metadata.at("count").integerValue(), 1);
}

TEST_F(AccountSyncHistoryTest, AClipRefusedAtThreeLaunchesStaysParkedAndIsLoggedOnce) {
    const TranscriptionEntry refused = clip("refused");
    storage.enqueueHistoryUpsert(refused);
    // Each pass is one launch with a refusal ready. The first three passes post the clip and are
    // refused; the fourth posts nothing, so its scripted 400 is never used.
    for (int launch = 0; launch < 4; ++launch) {
        relaunch();
        server.enqueue("POST /v1/account/history", {.status = 400, .body = R"({"error":"bad"})"});
        flush();
    }
    EXPECT_EQ(postedIds().size(), 3u);
    // Giving up does not discard the clip: it stays in the list of refused mutations, outside the
    // queue.
    EXPECT_EQ(storage.loadRejectedHistoryMutations().size(), 1u);
    EXPECT_TRUE(queuedIds().empty());
    const std::vector<PipelineLogEntry> givenUp = entries("account.historyEntry.givenUp");
    // The fourth launch finds the clip already given up and adds no second warning.
    ASSERT_EQ(givenUp.size(), 1u);
    EXPECT_EQ(givenUp[0].level, PipelineLogLevel::warning);
    EXPECT_EQ(givenUp[0].metadata.at("entryId").text(), refused.id.lower());
    EXPECT_EQ(givenUp[0].metadata.at("status").integerValue(), 400);
    EXPECT_EQ(entries("account.historyEntry.rejected").size(), 3u);
}

TEST_F(AccountSyncHistoryTest, ADeleteOfAnEntryTheAccountLacksIsDone) {
    const TranscriptionEntry gone = clip("gone");
    storage.enqueueHistoryDelete(gone.id);
    flush();  // the stand-in answers 404 for an entry it does not hold
    EXPECT_TRUE(queuedIds().empty());
    EXPECT_TRUE(storage.loadRejectedHistoryMutations().empty());
    // A 404 to a delete means the entry is already absent, so the mutation counts as done. The
    // same status to an upload sets the clip aside instead.
    EXPECT_EQ(entries("account.historyEntry.deleted").size(), 1u);
    EXPECT_TRUE(entries("account.historyEntry.rejected").empty());
}

TEST_F(AccountSyncHistoryTest, TheFlushWritesItsProgressDownAtMostOnceASecond) {
    const TranscriptionEntry a = clip("a"), b = clip("b"), c = clip("c");
    for (const TranscriptionEntry& entry : {a, b, c}) storage.enqueueHistoryUpsert(entry);
    std::vector<std::shared_ptr<standin::ReplyGate>> gates;
    // One gate for each upload lets the test stop the flush between uploads and look at what is
    // stored at that moment.
    for (int i = 0; i < 3; ++i) gates.push_back(server.holdNextReply("POST /v1/account/history"));
    sync->flushPendingHistoryMutationsIfSignedIn(std::string(kReason));
    ASSERT_TRUE(main.pumpUntil([&] { return gates[0]->arrived(); }));
    gates[0]->release();
    ASSERT_TRUE(main.pumpUntil([&] { return gates[1]->arrived(); }));
    // a went through less than a second ago: not written down yet (after a crash it is sent again).
    EXPECT_EQ(queuedIds().size(), 3u);
    // Moves past the one-second limit while b is held. Finishing b then causes a write that covers
    // a and b together, and the stored queue drops from three entries to c alone.
    clock.advance(1);
    gates[1]->release();
    ASSERT_TRUE(main.pumpUntil([&] { return gates[2]->arrived(); }));
    EXPECT_EQ(queuedIds(), std::vector<std::string>{c.id.lower()});
    // The cached history is written along with the queue here, with both finished uploads and the
    // later one in front.
    EXPECT_EQ(cachedIds(), (std::vector<std::string>{b.id.lower(), a.id.lower()}));
    gates[2]->release();
    settle();
    // The end of the flush writes down what is left, though the clock has not moved since the last
    // write.
    EXPECT_TRUE(queuedIds().empty());
    EXPECT_EQ(cachedIds(), (std::vector<std::string>{c.id.lower(), b.id.lower(), a.id.lower()}));
}

TEST_F(AccountSyncHistoryTest, ABatchOfUploadsLeavesTheQueueAtOnceAndTheCachedHistoryAtTheNextSecond) {
    std::vector<TranscriptionEntry> clips;
    // The bound is inclusive, so there is one clip more than a full batch; that extra one keeps
    // the flush running while the batch is examined.
    for (std::size_t i = 0; i <= AccountSyncService::kProgressBatch; ++i)
        clips.push_back(clip(std::to_string(i)));
    storage.enqueueHistoryUpserts(clips);
    std::vector<std::shared_ptr<standin::ReplyGate>> gates;
    for (std::size_t i = 0; i < clips.size(); ++i)
        gates.push_back(server.holdNextReply("POST /v1/account/history"));
    // Opens every gate but the last in advance. The flush runs through exactly kProgressBatch
    // uploads and then stops at the final one, with the clock standing still.
    for (std::size_t i = 0; i + 1 < gates.size(); ++i) gates[i]->release();
    sync->flushPendingHistoryMutationsIfSignedIn(std::string(kReason));
    ASSERT_TRUE(main.pumpUntil([&] { return gates.back()->arrived(); }));
    // The whole batch is written down in the queue; rewriting the cached history waits for the clock.
    EXPECT_EQ(queuedIds(), std::vector<std::string>{clips.back().id.lower()});
    EXPECT_TRUE(cachedIds().empty());
    gates.back()->release();
    settle();
    EXPECT_TRUE(queuedIds().empty());
    const std::vector<std::string> ids = cachedIds();
    // Needs at least as many clips as the limit. That also keeps the index computed for the oldest
    // kept clip from going below zero, because a shorter list ends the test here.
    ASSERT_EQ(ids.size(), AccountSyncService::kCachedHistoryLimit);
    EXPECT_EQ(ids.front(), clips.back().id.lower());
    // Later uploads go to the front, so the cut keeps the last ones sent. With 5 clips and a limit
    // of 3, clips 4, 3 and 2 would stay, and the oldest kept would have index 5 - 3 = 2.
    EXPECT_EQ(ids.back(), clips[clips.size() - AccountSyncService::kCachedHistoryLimit].id.lower());
}

TEST_F(AccountSyncHistoryTest, SigningOutDuringAFlushStopsFurtherUploads) {
    const TranscriptionEntry a = clip("a"), b = clip("b");
    for (const TranscriptionEntry& entry : {a, b}) storage.enqueueHistoryUpsert(entry);
    const auto gate = server.holdNextReply("POST /v1/account/history");
    sync->flushPendingHistoryMutationsIfSignedIn(std::string(kReason));
    ASSERT_TRUE(main.pumpUntil([&] { return gate->arrived(); }));
    // The sign-out happens while a is on its way: its request has arrived but the answer is still
    // held.
    storage.clearAccountCaches();
    storage.saveAuthState(true, std::nullopt);
    gate->release();
    settle();
    // The answer to a still takes it off the queue, but the flush looks at the sign-in again
    // before the next upload, so b is never posted.
    EXPECT_EQ(postedIds(), std::vector<std::string>{a.id.lower()});
    EXPECT_EQ(queuedIds(), std::vector<std::string>{b.id.lower()});  // waits for the next sign-in
    EXPECT_FALSE(storage.loadBootstrapSnapshot().has_value());       // not brought back by the upload
}

TEST_F(AccountSyncHistoryTest, TheImportQueuesTheLocalClipsTheAccountLacksNewestFirst) {
    storage.saveAuthState(true, "user_2");
    sessionTokens.answer("user_2");
    const TranscriptionEntry a = clip("a", 757382500.0), b = clip("b", 757382400.0), known = clip("known");
    for (const TranscriptionEntry& entry : {known, b, a}) storage.addHistoryEntry(entry);  // a is the newest
    AccountHistoryEntrySnapshot knownUpperCase = asSent(known);
    // Stored under an upper-case identifier, this entry is recognised only if the comparison
    // ignores case; otherwise the import would upload it a second time.
    knownUpperCase.id = known.id.upper();
    client.createHistoryEntry(knownUpperCase);
    sync->refreshBootstrapNow("auth_completed_registration");
    settle();
    // The direct post of known is recorded as well, so only the last two posts are looked at: a
    // and then b.
    EXPECT_EQ(postedIds().back(), b.id.lower());
    EXPECT_EQ(postedIds().at(postedIds().size() - 2), a.id.lower());
    // Clips are sent newest first and each upload goes to the front of the cache, so the older b
    // ends up before a. The entry that was already there keeps its place behind them and its
    // upper-case identifier.
    EXPECT_EQ(cachedIds(), (std::vector<std::string>{b.id.lower(), a.id.lower(), known.id.upper()}));
    const std::vector<PipelineLogEntry> imported = entries("account.historyImport.queued");
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].metadata.at("queuedCount").integerValue(), 2);
    EXPECT_EQ(imported[0].metadata.at("userId").text(), "user_2");
    EXPECT_EQ(imported[0].metadata.at("reason").text(), "auth_completed_registration");
    EXPECT_TRUE(storage.hasCompletedHistoryImport("user_2"));

    sync->refreshBootstrapNow("auth_completed_sign_in");  // once per user
    settle();
    // The import is marked as done for user_2, so a second refresh adds no log line.
    EXPECT_EQ(entries("account.historyImport.queued").size(), 1u);
}

TEST_F(AccountSyncHistoryTest, TheTwoRefreshesOfASignInImportTheHistoryOnce) {
    // A sign-in asks for a refresh from the sign-in state and another from the sign-in sheet; both
    // bootstraps arrive together, and the history is long enough for their imports to overlap.
    storage.clearAccountCaches();  // as a sign-out leaves them
    storage.saveAuthState(true, "user_2");
    sessionTokens.answer("user_2");
    constexpr int kClips = 10000;
    std::vector<TranscriptionEntry> history;
    for (int i = 0; i < kClips; ++i) history.push_back(clip("clip " + std::to_string(i)));
    // Puts the complete history in place with one write, without going through addHistoryEntry for
    // each clip.
    fs::writeAtomically(*storage.historyFileURL(), *TranscriptionEntry::encodeList(history));
    const auto stateChanged = server.holdNextReply("GET /v1/account/bootstrap");
    sync->refreshBootstrapIfSignedIn("auth_state_changed");
    // The first request has to be caught by its gate before the second gate is set up; otherwise
    // it would be unclear which refresh each gate holds.
    ASSERT_TRUE(stateChanged->waitForArrival(std::chrono::seconds(10)));
    const auto sheet = server.holdNextReply("GET /v1/account/bootstrap");
    std::thread signInSheet([&] { sync->refreshBootstrapNow("auth_completed_sign_in"); });
    ASSERT_TRUE(sheet->waitForArrival(std::chrono::seconds(10)));
    // Signed out but for the identifier: the imports run, the flushes leave the queue alone.
    storage.saveAuthState(false, "user_2");
    stateChanged->release();
    sheet->release();
    // The thread refers to this test's fixture, so it has to end before the test goes on to the
    // results.
    signInSheet.join();
    settle();

    EXPECT_EQ(queuedIds().size(), static_cast<std::size_t>(kClips));
    const std::optional<std::string> file =
        fs::readFile(*storage.containerURL() / SharedStorage::kUploadQueueFileName);
    ASSERT_TRUE(file);
    // The file has one line for each queued mutation. Counting lines as well as loaded entries
    // also reveals a clip written twice: two complete imports would give 20000 lines instead of
    // 10000.
    EXPECT_EQ(std::count(file->begin(), file->end(), '\n'), kClips);
    EXPECT_EQ(entries("account.historyImport.queued").size(), 1u);
}

TEST_F(AccountSyncHistoryTest, AnImportWithNothingMissingQueuesNothing) {
    // user_1's import ran in the fixture, on an empty history and without a log line.
    EXPECT_TRUE(storage.hasCompletedHistoryImport("user_1"));
    EXPECT_TRUE(entries("account.historyImport.queued").empty());

    storage.saveAuthState(true, "user_3");
    sessionTokens.answer("user_3");
    const TranscriptionEntry local = clip("local");
    storage.addHistoryEntry(local);
    AccountHistoryEntrySnapshot upperCase = asSent(local);
    upperCase.id = local.id.upper();
    client.createHistoryEntry(upperCase);
    // Taken after the direct post, so an equal count later means that the import sent nothing.
    const std::size_t posted = postedIds().size();
    sync->refreshBootstrapNow("auth_completed_sign_in");
    settle();
    EXPECT_EQ(postedIds().size(), posted);
    const std::vector<PipelineLogEntry> imported = entries("account.historyImport.queued");
    ASSERT_EQ(imported.size(), 1u);
    // An import that finds local clips but nothing missing still logs a count of 0, unlike one
    // over an empty history, which logs nothing. Both are marked as completed.
    EXPECT_EQ(imported[0].metadata.at("queuedCount").integerValue(), 0);
    EXPECT_TRUE(storage.hasCompletedHistoryImport("user_3"));
}

}  // namespace
}  // namespace parlendo
