#include <gtest/gtest.h>

#include <memory>

#include "AccountFixture.h"
#include "pipeline/PipelineFixture.h"

namespace parlendo {
namespace {

// A dictation through the real pipeline, whose saved clip goes to the account service.
class AccountPipelineTest : public WithAccountSync<PipelineFixture> {
  protected:
    AccountPipelineTest() {
        // The base class has already built sync when this body runs, so it can be handed over as
        // the sink.
        pipeline = Pipeline::create({
            .hybridService = makeOrchestrator(),
            .storage = storage,
            .log = log,
            .clock = clock,
            .tasks = tasks,
            .mainExecutor = main,
            .bundleIdentifier = std::string(kBundleId),
            .historySink = sync,
        });
        pipeline->setDelegate(delegate);
    }
    ~AccountPipelineTest() override { tasks.shutdown(); }
};

TEST_F(AccountPipelineTest, ASavedDictationReachesTheAccountWhenSignedInAndWaitsWhenNot) {
    dictate();
    settle();
    const std::vector<TranscriptionEntry> local = storage.loadHistory();
    ASSERT_EQ(local.size(), 1u);
    std::vector<AccountHistoryEntrySnapshot> account = client.fetchBootstrap().history;
    ASSERT_EQ(account.size(), 1u);
    EXPECT_EQ(account[0].id, local[0].id.lower());
    EXPECT_EQ(account[0].formattedText, local[0].formattedText);
    EXPECT_TRUE(storage.loadPendingHistoryMutations().empty());

    storage.saveAuthState(true, std::nullopt);
    dictate();
    settle();
    const std::vector<PendingAccountHistoryMutation> waiting = storage.loadPendingHistoryMutations();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].id, storage.loadHistory().at(0).id.lower());
    storage.saveAuthState(true, "user_1");
    // Signing in by itself sends nothing: no flush has been asked for, so the account still holds
    // only the first clip.
    EXPECT_EQ(client.fetchBootstrap().history.size(), 1u);
}

TEST_F(AccountPipelineTest, TheUploadIsQueuedOnDiskBeforeTheTextIsDelivered) {
    storage.saveAuthState(true, std::nullopt);  // nothing is sent: the queue keeps it
    std::vector<std::string> queuedAtDelivery;
    delegate->onComplete = [&](const std::optional<TranscriptionEntry>& entry) {
        // What a start after the program was killed at the paste would find.
        SharedStorage restarted(defaults, temp / "support", notifications, clock, log);
        for (const PendingAccountHistoryMutation& mutation : restarted.loadPendingHistoryMutations())
            queuedAtDelivery.push_back(mutation.id);
        ASSERT_TRUE(entry);
        EXPECT_EQ(queuedAtDelivery, std::vector<std::string>{entry->id.lower()});
    };
    dictate();
    settle();
    // Fails the test if the callback never ran, since its own checks would then have been skipped
    // unnoticed.
    EXPECT_EQ(queuedAtDelivery.size(), 1u);
}

}  // namespace
}  // namespace parlendo
