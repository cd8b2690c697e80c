/*
 * Exercises the account sync state that the storage keeps: the queue of history changes waiting to
 * be sent, the list of refused ones and the cached account snapshot. A change is queued under its
 * entry's id, loaded for sending, then reported as done or refused through
 * recordHistoryFlushProgress, which updates both queue and refused list;
 * requeueRefusedHistoryMutations brings refused changes back. Later tests cover the snapshot with
 * its error text, and the move of this state out of the settings into a cache file. Several tests
 * depend on when the fixture's clock is advanced, since queued changes carry their queueing time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StorageFixture.h"

namespace parlendo {
namespace {

class AccountSyncStorageTest : public StorageTest {
  protected:
    // Each call draws a new random id, so two clips with equal text are still different entries.
    // To queue one entry twice, a test has to pass the same object or a copy of it.
    TranscriptionEntry clip(std::string text) {
        return TranscriptionEntry{.id = Uuid::random(),
                                  .rawText = text,
                                  .formattedText = text,
                                  .formatId = "text",
                                  .formatName = std::nullopt,
                                  .hostApp = std::nullopt,
                                  .timestamp = Date{1.0}};
    }
    static AccountBootstrapSnapshot emptyAccount() {
        return AccountBootstrapSnapshot{.userId = "user_1",
                                        .settings = {"text", {}, {}, std::nullopt},
                                        .customWords = {},
                                        .history = {},
                                        .refreshedAt = Date{100.0}};
    }
};

// Progress is matched against the whole mutation and not just its entry id. Otherwise an edit
// queued during a send would be dropped when the older send is reported as done.
TEST_F(AccountSyncStorageTest, RemovesOnlyTheMutationThatWasCarriedOut) {
    const TranscriptionEntry entry = clip("a");
    storage.enqueueHistoryUpsert(entry);
    const PendingAccountHistoryMutation sent = storage.loadPendingHistoryMutations().at(0);
    // Both mutations hold the same entry, so the later queueing time is what tells them apart.
    clock.advance(1);
    storage.enqueueHistoryUpsert(entry);  // queued anew while the first was being sent
    const std::vector<PendingAccountHistoryMutation> requeued = storage.loadPendingHistoryMutations();
    // Reports the first mutation, which the second enqueue has already replaced, so the queue has
    // to stay as it is.
    storage.recordHistoryFlushProgress({.done = {sent}, .refused = {}});
    EXPECT_EQ(storage.loadPendingHistoryMutations(), requeued);
    storage.recordHistoryFlushProgress({.done = {requeued.at(0)}, .refused = {}});
    // An emptied queue removes its key instead of storing an empty list.
    EXPECT_FALSE(defaults.object("pendingAccountHistoryMutations").has_value());
}

// Queueing an entry again drops its older mutation and puts the new one at the end. One by one the
// queue goes b; b c; b c a; c a b; c b a, and the batch call has to end in the same order.
TEST_F(AccountSyncStorageTest, QueuesSeveralEntriesAsOneByOne) {
    const TranscriptionEntry a = clip("a"), b = clip("b"), c = clip("c");
    TranscriptionEntry newerA = a;
    newerA.formattedText = "newer";
    storage.enqueueHistoryUpsert(b);
    storage.enqueueHistoryUpsert(c);
    storage.enqueueHistoryUpserts({a, b, newerA});
    const std::vector<PendingAccountHistoryMutation> together = storage.loadPendingHistoryMutations();
    // Empties the queue so that the second run starts from nothing. The clock is not advanced
    // between the runs, which lets the two queues compare equal, queueing times included.
    storage.savePendingHistoryMutations({});
    for (const TranscriptionEntry& entry : {b, c, a, b, newerA}) storage.enqueueHistoryUpsert(entry);
    EXPECT_EQ(together, storage.loadPendingHistoryMutations());
    ASSERT_EQ(together.size(), 3u);  // c, b, then the newer a
    EXPECT_EQ(together[2].entry->formattedText, "newer");
}

TEST_F(AccountSyncStorageTest, ARefusedMutationIsParkedCountedAndRequeuedUntilTheLimit) {
    const TranscriptionEntry a = clip("a"), b = clip("b"), c = clip("c");
    for (const TranscriptionEntry& entry : {a, b, c}) {
        storage.enqueueHistoryUpsert(entry);
        // Gives a, b and c rising queueing times, which the oldest-first order of the requeue
        // below depends on.
        clock.advance(1);
    }
    // Holds a, b and c at indexes 0, 1 and 2; the rest of the test refers to them by index.
    const std::vector<PendingAccountHistoryMutation> queue = storage.loadPendingHistoryMutations();
    // An earlier version listed refusals without a count; what cannot be read is set aside.
    storeText("rejectedAccountHistoryMutations", "{damaged");
    // The unreadable list counts as empty, so b's refusal is its first. The damaged text is moved
    // to a key of its own and not overwritten.
    EXPECT_EQ(storage.recordHistoryFlushProgress({.done = {}, .refused = {{queue[1], 404}}}),
              std::vector<int>{1});
    EXPECT_EQ(storedText("rejectedAccountHistoryMutations.unreadable"), "{damaged");
    // Stores a list that holds only a, without a count. This also wipes the refusal of b recorded
    // just before.
    const std::string earlier = "[" + *json::encode(queue[0].toJson()) + "]";
    storeText("rejectedAccountHistoryMutations", earlier);
    // One count is returned per refusal, in the order given. b starts again at 1, while a, listed
    // without a count, is taken as refused once and comes to 2.
    EXPECT_EQ(storage.recordHistoryFlushProgress({.done = {}, .refused = {{queue[1], 404}, {queue[0], 400}}}),
              (std::vector<int>{1, 2}));
    EXPECT_EQ(storage.loadPendingHistoryMutations(), std::vector<PendingAccountHistoryMutation>{queue[2]});
    // A repeated refusal moves to the end of the list: a was there first but now follows b.
    EXPECT_EQ(storage.loadRejectedHistoryMutations(),
              (std::vector<PendingAccountHistoryMutation>{queue[1], queue[0]}));

    // Back at the end, oldest first; not twice while one waits in the queue.
    EXPECT_EQ(storage.requeueRefusedHistoryMutations(3), 2u);
    EXPECT_EQ(storage.requeueRefusedHistoryMutations(3), 0u);
    EXPECT_EQ(storage.loadPendingHistoryMutations(),
              (std::vector<PendingAccountHistoryMutation>{queue[2], queue[0], queue[1]}));
    // Refused again, a's third time: it stays parked for good. b goes through and leaves the list.
    EXPECT_EQ(storage.recordHistoryFlushProgress({.done = {queue[1]}, .refused = {{queue[0], 400}}}),
              std::vector<int>{3});
    EXPECT_EQ(storage.loadRejectedHistoryMutations(), std::vector<PendingAccountHistoryMutation>{queue[0]});
    // The limit is exclusive: a with three refusals is not below 3, so it is not queued again.
    EXPECT_EQ(storage.requeueRefusedHistoryMutations(3), 0u);
    EXPECT_EQ(storage.loadPendingHistoryMutations(), std::vector<PendingAccountHistoryMutation>{queue[2]});
}

TEST_F(AccountSyncStorageTest, UpdatesTheSnapshotOnlyWhenThereIsOne) {
    // Without a snapshot the callback must not run at all; ADD_FAILURE would fail the test if it
    // did.
    EXPECT_FALSE(storage.updateBootstrapSnapshot([](AccountBootstrapSnapshot&) { ADD_FAILURE(); }));
    storage.saveBootstrapSnapshot(AccountBootstrapSnapshot{.userId = "user_1",
                                                           .settings = {"text", {}, {}, std::nullopt},
                                                           .customWords = {},
                                                           .history = {},
                                                           .refreshedAt = Date{100.0}});
    storage.setBootstrapLastError("failed");
    // Besides storing the edited snapshot, the update takes its refreshedAt as the time of the
    // last refresh and clears the error set above.
    EXPECT_TRUE(storage.updateBootstrapSnapshot([](AccountBootstrapSnapshot& snapshot) {
        snapshot.settings.defaultFormatId = "email";
        snapshot.refreshedAt = Date{200.0};
    }));
    EXPECT_EQ(storage.loadBootstrapSnapshot()->settings.defaultFormatId, "email");
    EXPECT_EQ(storage.bootstrapLastRefresh(), Date{200.0});
    EXPECT_FALSE(storage.bootstrapLastError().has_value());
}

// Runs the move twice over the same settings: first into a cache whose file cannot be written,
// then into one that works. The first must leave the settings complete, or the second would have
// nothing left to move.
TEST_F(AccountSyncStorageTest, TheAccountCacheMovesOutOfTheSettingsIntoAFileOfItsOwn) {
    // What an earlier version kept in the settings.
    AccountBootstrapSnapshot snapshot = emptyAccount();
    storage.saveBootstrapSnapshot(snapshot);
    storage.setBootstrapLastError("offline");
    storage.enqueueHistoryUpsert(clip("queued"));
    storeText("rejectedAccountHistoryMutations", "[]");
    storage.markHistoryImportCompleted("user_1");
    const std::vector<PendingAccountHistoryMutation> queue = storage.loadPendingHistoryMutations();

    // A cache that cannot be saved takes nothing away from the settings. Both caches are saved on a
    // writer thread, as the program's is.
    std::filesystem::create_directories(dir / "support");
    { std::ofstream(dir / "support" / "blocker"); }
    // The parent of this path is a regular file, so neither the directory nor the file can be
    // created and each save fails.
    PlistUserDefaults unsaved(dir / "support" / "blocker" / "account_cache.plist", clock,
                              PlistUserDefaults::Saving::onWriterThread);
    SharedStorage failed(defaults, dir / "support", notifications, clock, log, &unsaved);
    EXPECT_EQ(reopenedDefaults().dictionaryRepresentation(), defaults.dictionaryRepresentation());

    PlistUserDefaults cache(dir / "support" / "Parlendo" / "account_cache.plist", clock,
                            PlistUserDefaults::Saving::onWriterThread);
    // A value already in the cache wins over the one in the settings, which is still "offline".
    // That way a move that was interrupted can be repeated without undoing newer data.
    cache.set("accountBootstrapLastError", std::string("newer"));  // from a move cut short
    SharedStorage moved(defaults, dir / "support", notifications, clock, log, &cache);
    EXPECT_EQ(moved.loadPendingHistoryMutations(), queue);
    EXPECT_EQ(moved.loadBootstrapSnapshot(), snapshot);
    EXPECT_EQ(moved.bootstrapLastRefresh(), Date{100.0});
    EXPECT_EQ(moved.bootstrapLastError(), "newer");
    EXPECT_TRUE(moved.loadRejectedHistoryMutations().empty());
    EXPECT_TRUE(moved.hasCompletedHistoryImport("user_1"));
    // Reads the settings back from disk, because keys removed only in memory would return at the
    // next start.
    const PlistUserDefaults settingsOnDisk = reopenedDefaults();
    for (std::string_view key : SharedStorage::kAccountCacheKeys)
        EXPECT_FALSE(settingsOnDisk.object(key)) << key;
    // The cache has to be on disk by now although a writer thread saves it. If the keys left the
    // settings before that, a crash in between would lose the queue.
    EXPECT_EQ(PlistUserDefaults(cache.file(), clock).dictionaryRepresentation(),
              cache.dictionaryRepresentation());

    // From now on the queue and the snapshot are written there only.
    moved.enqueueHistoryUpsert(clip("new"));
    moved.saveBootstrapSnapshot(snapshot);
    EXPECT_FALSE(reopenedDefaults().object("pendingAccountHistoryMutations"));
    EXPECT_FALSE(reopenedDefaults().object("accountBootstrapSnapshot"));
    // A further storage over the same cache finds both the moved clip and the new one, so opening
    // it again does not repeat or undo the move.
    EXPECT_EQ(SharedStorage(defaults, dir / "support", notifications, clock, log, &cache)
                  .loadPendingHistoryMutations()
                  .size(),
              2u);
}

// Saving cuts the history to kHistoryLimit entries. The ids are the running numbers, so the
// comparison also shows that the first entries are kept and the last two dropped.
TEST_F(AccountSyncStorageTest, TheCachedHistoryKeepsWhatTheClipListCanShow) {
    AccountBootstrapSnapshot snapshot = emptyAccount();
    for (std::size_t i = 0; i < SharedStorage::kHistoryLimit + 2; ++i) {
        snapshot.history.push_back({.id = std::to_string(i),
                                    .rawText = "r",
                                    .formattedText = "f",
                                    .formatId = "text",
                                    .formatName = std::nullopt,
                                    .hostApp = std::nullopt,
                                    .timestamp = Date{1.0}});
    }
    storage.saveBootstrapSnapshot(snapshot);
    snapshot.history.resize(SharedStorage::kHistoryLimit);  // the service's first ones
    EXPECT_EQ(storage.loadBootstrapSnapshot(), snapshot);
}

}  // namespace
}  // namespace parlendo
