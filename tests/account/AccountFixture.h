#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/AccountAPIClient.h"
#include "account/AccountSyncService.h"
#include "server/ReplyGate.h"
#include "services/ServicesFixture.h"
#include "support/ManualMainExecutor.h"
#include "support/TaskRunner.h"

namespace parlendo {

// The account client and the synchronisation service added to a fixture of the server clients
// (Base derives from ServicesFixture), signed in as "user_1", whose session token the stand-in
// takes as the same user.
template <typename Base>
class WithAccountSync : public Base {
  protected:
    WithAccountSync() { this->sessionTokens.answer("user_1"); }

    // Pumps the main thread until no activity runs and nothing waits there.
    void settle() {
        ASSERT_TRUE(this->main.pumpUntil([&] { return sync->isIdle() && this->main.pendingCount() == 0; }));
    }

    CurlTransport accountTransport{this->curl, AccountAPIClient::kTransportLimits};
    AccountAPIClient client{{.transport = accountTransport,
                             .config = this->config,
                             .deviceTokens = this->deviceTokens,
                             .storage = this->storage,
                             .sessionTokens = this->sessionTokens,
                             .appInfo = this->appInfo,
                             .clock = this->clock}};
    std::shared_ptr<AccountSyncService> sync = AccountSyncService::create({.client = client,
                                                                           .storage = this->storage,
                                                                           .log = this->log,
                                                                           .clock = this->clock,
                                                                           .tasks = this->tasks,
                                                                           .mainExecutor = this->main});
};

// The main thread and the workers of the synchronisation.
class AccountServicesFixture : public ServicesFixture {
  protected:
    ~AccountServicesFixture() override {
        // Whatever a test left running ends before the stand-in and the storage go away.
        tasks.shutdown();
    }

    ManualMainExecutor main;
    TaskRunner tasks;
};

// The synchronisation over real parts: the stand-in on loopback (scripted mode, so replies can be
// queued and held; its accounts are stateful either way), curl, the storage's defaults file and
// the log in a temporary folder.
class AccountFixture : public WithAccountSync<AccountServicesFixture> {
  protected:
    std::vector<standin::RecordedRequest> requestsTo(std::string_view method, std::string_view prefix) {
        std::vector<standin::RecordedRequest> found;
        for (standin::RecordedRequest& request : server.requests()) {
            if (request.method == method && request.target.starts_with(prefix))
                found.push_back(std::move(request));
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
};

}  // namespace parlendo
