// The cached account (the service's last bootstrap reply) and the queue of history changes to
// upload, as storage finds them in the defaults. Every read here is one that never fails.
#include "common/StorageHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo;
    static fuzz::StorageHarness harness;
    SharedStorage& storage = harness.storage;
    harness.storeRecords({"accountBootstrapSnapshot", "pendingAccountHistoryMutations"},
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
    (void)storage.loadPendingHistoryMutations();
    return 0;
}
