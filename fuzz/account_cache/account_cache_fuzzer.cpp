// The cached account (the service's last bootstrap reply) and the queue of history changes to
// upload, as storage finds them in the defaults. Every read here is one that never fails.
#include "common/StorageHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo;
    static fuzz::StorageHarness harness;
    SharedStorage& storage = harness.storage;
    harness.storeRecords(
        {"accountBootstrapSnapshot", "pendingAccountHistoryMutations", "rejectedAccountHistoryMutations"},
        fuzz::asText(data, size));

    // The account views need the snapshot's user signed in.
    if (const std::optional<AccountBootstrapSnapshot> snapshot = storage.loadBootstrapSnapshot()) {
        storage.saveAuthState(true, snapshot->userId);
    }
    (void)storage.currentAccountSettings();
    (void)storage.accountCustomWords();
    (void)storage.accountHistoryEntries();
    (void)storage.effectiveCustomWords();
    (void)storage.effectiveDefaultFormatId();
    (void)storage.effectiveAppFormatRules();
    (void)storage.isRealtimeV2Enabled();
    (void)storage.isRealtimeV2StrictMode();
    (void)storage.loadPendingHistoryMutations();
    storage.enqueueHistoryDelete(Uuid());
    // The parked refusals go back into the queue, and are refused and carried out again.
    (void)storage.requeueRefusedHistoryMutations(3);
    const std::vector<PendingAccountHistoryMutation> queue = storage.loadPendingHistoryMutations();
    SharedStorage::HistoryFlushProgress progress;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (i % 2 == 0) {
            progress.refused.push_back({.mutation = queue[i], .status = 404});
        } else {
            progress.done.push_back(queue[i]);
        }
    }
    (void)storage.recordHistoryFlushProgress(progress);
    (void)storage.loadRejectedHistoryMutations();
    return 0;
}
