#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StorageFixture.h"

namespace parlendo {
namespace {

class AccountSyncStorageTest : public StorageTest {
  protected:
    TranscriptionEntry clip(std::string text) {
        return TranscriptionEntry{.id = Uuid::random(),
                                  .rawText = text,
                                  .formattedText = text,
                                  .formatId = "text",
                                  .formatName = std::nullopt,
                                  .hostApp = std::nullopt,
                                  .timestamp = Date{1.0}};
    }
};

TEST_F(AccountSyncStorageTest, RemovesOnlyTheMutationThatWasCarriedOut) {
    const TranscriptionEntry entry = clip("a");
    storage.enqueueHistoryUpsert(entry);
    const PendingAccountHistoryMutation sent = storage.loadPendingHistoryMutations().at(0);
    clock.advance(1);
    storage.enqueueHistoryUpsert(entry);  // queued anew while the first was being sent
    const std::vector<PendingAccountHistoryMutation> requeued = storage.loadPendingHistoryMutations();
    storage.removePendingHistoryMutation(sent);
    EXPECT_EQ(storage.loadPendingHistoryMutations(), requeued);
    storage.removePendingHistoryMutation(requeued.at(0));
    EXPECT_FALSE(defaults.object("pendingAccountHistoryMutations").has_value());
}

TEST_F(AccountSyncStorageTest, QueuesSeveralEntriesAsOneByOne) {
    const TranscriptionEntry a = clip("a"), b = clip("b"), c = clip("c");
    TranscriptionEntry newerA = a;
    newerA.formattedText = "newer";
    storage.enqueueHistoryUpsert(b);
    storage.enqueueHistoryUpsert(c);
    storage.enqueueHistoryUpserts({a, b, newerA});
    const std::vector<PendingAccountHistoryMutation> together = storage.loadPendingHistoryMutations();
    storage.savePendingHistoryMutations({});
    for (const TranscriptionEntry& entry : {b, c, a, b, newerA}) storage.enqueueHistoryUpsert(entry);
    EXPECT_EQ(together, storage.loadPendingHistoryMutations());
    ASSERT_EQ(together.size(), 3u);  // c, b, then the newer a
    EXPECT_EQ(together[2].entry->formattedText, "newer");
}

TEST_F(AccountSyncStorageTest, ARejectedMutationLeavesTheQueueAndIsKept) {
    const TranscriptionEntry a = clip("a"), b = clip("b");
    storage.enqueueHistoryUpsert(a);
    storage.enqueueHistoryUpsert(b);
    const std::vector<PendingAccountHistoryMutation> queue = storage.loadPendingHistoryMutations();
    storeText("rejectedAccountHistoryMutations", "{damaged");
    storage.rejectPendingHistoryMutation(queue[0]);
    EXPECT_EQ(storage.loadPendingHistoryMutations(), std::vector<PendingAccountHistoryMutation>{queue[1]});
    EXPECT_EQ(storage.loadRejectedHistoryMutations(), std::vector<PendingAccountHistoryMutation>{queue[0]});
    // What could not be read is set aside, not overwritten.
    EXPECT_EQ(storedText("rejectedAccountHistoryMutations.unreadable"), "{damaged");
    storage.rejectPendingHistoryMutation(queue[1]);
    EXPECT_EQ(reopenedDefaults().object("pendingAccountHistoryMutations"), std::nullopt);
    EXPECT_EQ(storage.loadRejectedHistoryMutations(), queue);
}

TEST_F(AccountSyncStorageTest, UpdatesTheSnapshotOnlyWhenThereIsOne) {
    EXPECT_FALSE(storage.updateBootstrapSnapshot([](AccountBootstrapSnapshot&) { ADD_FAILURE(); }));
    storage.saveBootstrapSnapshot(AccountBootstrapSnapshot{.userId = "user_1",
                                                           .settings = {"text", {}, {}, std::nullopt},
                                                           .customWords = {},
                                                           .history = {},
                                                           .refreshedAt = Date{100.0}});
    storage.setBootstrapLastError("failed");
    EXPECT_TRUE(storage.updateBootstrapSnapshot([](AccountBootstrapSnapshot& snapshot) {
        snapshot.settings.defaultFormatId = "email";
        snapshot.refreshedAt = Date{200.0};
    }));
    EXPECT_EQ(storage.loadBootstrapSnapshot()->settings.defaultFormatId, "email");
    EXPECT_EQ(storage.bootstrapLastRefresh(), Date{200.0});
    EXPECT_FALSE(storage.bootstrapLastError().has_value());
}

}  // namespace
}  // namespace parlendo
