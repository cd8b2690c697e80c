#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/AccountAPIClient.h"
#include "account/AccountSyncService.h"
#include "server/account/AccountService.h"
#include "services/ServicesFixture.h"
#include "support/ManualMainExecutor.h"
#include "support/TaskRunner.h"

namespace parlendo {

// The account client and the synchronisation service over real parts: the stand-in on loopback
// (scripted mode, so replies can be queued and held; its accounts are stateful either way), curl,
// the storage's defaults file and the log in a temporary folder. Signed in as "user_1", whose
// session token the stand-in takes as the same user.
class AccountFixture : public ServicesFixture {
  protected:
    AccountFixture() { sessionTokens.answer("user_1"); }
    ~AccountFixture() override {
        // Whatever a test left running ends before the stand-in and the storage go away.
        tasks.shutdown();
    }

    // Pumps the main thread until no activity runs and nothing waits there.
    void settle() {
        ASSERT_TRUE(main.pumpUntil([&] { return sync->isIdle() && main.pendingCount() == 0; }));
    }
    bool pumpUntilRequests(std::size_t count) {
        return main.pumpUntil([&] { return server.requests().size() >= count; });
    }
    std::vector<standin::RecordedRequest> requestsTo(std::string_view method, std::string_view prefix) {
        std::vector<standin::RecordedRequest> found;
        for (standin::RecordedRequest& request : server.requests()) {
            if (request.method == method && request.target.starts_with(prefix)) found.push_back(std::move(request));
        }
        return found;
    }
    static TranscriptionEntry clip(std::string text, double timestamp = 757382400.0) {
        return TranscriptionEntry{.id = Uuid::random(),
                                  .rawText = text,
                                  .formattedText = text + ".",
                                  .formatId = "text",
                                  .formatName = std::nullopt,
                                  .hostApp = std::string("Tessaro"),
                                  .timestamp = Date{timestamp}};
    }
    // The account as the stand-in now holds it.
    AccountBootstrapSnapshot accountOnServer() {
        const std::size_t before = server.requests().size();
        AccountBootstrapSnapshot snapshot = client.fetchBootstrap();
        EXPECT_EQ(server.requests().size(), before + 1);
        return snapshot;
    }
    std::vector<std::string> events(std::string_view prefix) {
        std::vector<std::string> found;
        for (const PipelineLogEntry& entry : allEntries()) {
            if (entry.event.starts_with(prefix)) found.push_back(entry.event);
        }
        return found;
    }

    AccountAPIClient client{{.curl = curl,
                             .config = config,
                             .deviceTokens = deviceTokens,
                             .storage = storage,
                             .sessionTokens = sessionTokens,
                             .appInfo = appInfo,
                             .clock = clock}};
    ManualMainExecutor main;
    TaskRunner tasks;
    std::shared_ptr<AccountSyncService> sync = AccountSyncService::create(
        {.client = client, .storage = storage, .log = log, .clock = clock, .tasks = tasks, .mainExecutor = main});
};

}  // namespace parlendo
