/*
 * Supplies the tests of the request layer with a ready proxy client and the means to see its
 * effects. Requests leave through curl to a server in the same process, which records them; log
 * entries go to a file in a temporary folder and are read back from there. The constructor points
 * the configuration at the server and stores a signed-in user, so a test can call the proxy at
 * once. The order of the fixture's members matters: later ones are built from earlier ones and
 * destroyed before them.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogValuePrinter.h"
#include "diagnostics/PipelineLog.h"
#include "platform/AppInfo.h"
#include "platform/fake/InMemorySecretStore.h"
#include "platform/linux/PlistUserDefaults.h"
#include "server/StandinServer.h"
#include "services/ProxyClient.h"
#include "services/ProxyConfig.h"
#include "services/SessionTokenProvider.h"
#include "services/curl/CurlTransport.h"
#include "services/websocket/BeastWebSocket.h"
#include "storage/DeviceTokenSource.h"
#include "storage/KeychainManager.h"
#include "storage/SharedStorage.h"
#include "support/FakeClock.h"
#include "support/Json.h"
#include "support/NotificationCenter.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {

// The sign-in client as the request layer sees it: a scripted answer, counted.
class FakeSessionTokenProvider final : public SessionTokenProvider {
  public:
    // The call is counted and its options are kept before a scripted failure is thrown, so failing
    // calls show up in calls() and lastOptions() as well.
    std::optional<std::string> sessionToken(const SessionTokenOptions& options) override {
        std::lock_guard lock(mutex_);
        ++calls_;
        lastOptions_ = options;
        if (failure_) throw std::runtime_error(*failure_);
        return token_;
    }
    // Refusals are only recorded: the same token is handed out again until a test calls answer().
    void sessionTokenRefused(const std::string& token) noexcept override {
        std::lock_guard lock(mutex_);
        refused_.push_back(token);
    }
    std::vector<std::string> refused() const {
        std::lock_guard lock(mutex_);
        return refused_;
    }
    // Also ends a failure set earlier, because a failure would otherwise win over the token.
    // Passing nullopt scripts a provider that has no token.
    void answer(std::optional<std::string> token) {
        std::lock_guard lock(mutex_);
        token_ = std::move(token);
        failure_.reset();
    }
    // The token stays stored but is not handed out until answer() is called.
    void fail(std::string description) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(description);
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::optional<SessionTokenOptions> lastOptions() const {
        std::lock_guard lock(mutex_);
        return lastOptions_;
    }

  private:
    // One lock guards all the fields below, so that the test's thread can read them while a
    // request uses the provider.
    mutable std::mutex mutex_;
    std::optional<std::string> token_ = "session-token";
    std::optional<std::string> failure_;
    int calls_ = 0;
    std::optional<SessionTokenOptions> lastOptions_;
    std::vector<std::string> refused_;
};

// Uptime that moves forward by a fixed step at every reading, so that a latency measured between
// two readings is known in advance.
class SteppingClock final : public Clock {
  public:
    explicit SteppingClock(double step) : step_(step) {}
    // Returns the value from before the step: with a step of 1.5 the readings are 1000, 1001.5 and
    // 1003. An additional reading between two others therefore lengthens the measured time by one
    // step.
    double uptime() const override {
        std::lock_guard lock(mutex_);
        const double now = uptime_;
        uptime_ += step_;
        return now;
    }
    Date now() const override { return FakeClock::kInitialNow; }

  private:
    mutable std::mutex mutex_;
    const double step_;
    mutable double uptime_ = 1000.0;
};

// The request layer over real parts: the stand-in server in scripted mode on loopback, curl,
// defaults files and the log in a temporary folder, the keychain in memory.
class ServicesFixture : public ::testing::Test {
  protected:
    static constexpr const char* kBundleId = "com.tessaro.parlendo";

    static PropertyDictionary infoPlist() {
        return {{"CFBundleIdentifier", kBundleId},
                {"CFBundleShortVersionString", "1.4.0"},
                {"CFBundleVersion", "212"},
                {"ClerkPublishableKey", "pk_test_parlendo"}};
    }

    ServicesFixture() {
        // The address can be stored only now that the server exists; the constructor's body runs
        // after all the members are built.
        suite.set(ProxyConfig::kBaseUrlKey, server.baseUrl());
        storage.saveAuthState(true, "user_1");
    }

    // Every entry written so far, in the order written.
    std::vector<PipelineLogEntry> allEntries() {
        // Entries still waiting to be written would be missing from the file without this.
        log.flush();
        std::vector<PipelineLogEntry> found;
        // The file name is the bundle identifier with its dots turned into hyphens, so it has to
        // follow kBundleId if that changes. If no file exists yet, no line is read and the result
        // is empty.
        std::ifstream in(temp / "support" / "Parlendo" / "pipeline_logs" /
                         "pipeline-com-tessaro-parlendo.jsonl");
        for (std::string line; std::getline(in, line);) found.push_back(PipelineLogEntry::decodeJson(line));
        return found;
    }
    // Entries of the event, in the order written.
    std::vector<PipelineLogEntry> entries(std::string_view event) {
        // The whole file is read again at each call, so entries logged since the last call are
        // included. When nothing matches the result is empty, and at(0) on it throws.
        std::vector<PipelineLogEntry> found = allEntries();
        std::erase_if(found, [&](const PipelineLogEntry& entry) { return entry.event != event; });
        return found;
    }

    // A request body as a JSON value whose comparisons ignore member order.
    static nlohmann::json bodyOf(const standin::RecordedRequest& request) {
        return nlohmann::json::parse(request.body);
    }
    standin::RecordedRequest onlyRequest() {
        const std::vector<standin::RecordedRequest> all = server.requests();
        // An ASSERT cannot be used in a function that returns a value, so the test goes on after a
        // wrong count. An empty request is returned when there was none, since back() on an empty
        // vector is undefined.
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? standin::RecordedRequest{} : all.back();
    }

    // Declared first and so destroyed last: the folder outlives the defaults files and the log
    // that write into it.
    TemporaryDirectory temp;
    FakeClock clock;
    PlistUserDefaults defaults{temp / "defaults" / "com.tessaro.parlendo.plist", clock};
    // A second defaults file, apart from the one above: the proxy's configuration reads this one,
    // while the log and the storage use the other.
    PlistUserDefaults suite{temp / "defaults" / "group.com.tessaro.parlendo.plist", clock};
    PipelineLog log{defaults, clock, temp / "support", kBundleId};
    NotificationCenter notifications;
    SharedStorage storage{defaults, temp / "support", notifications, clock, log};
    InMemorySecretStore secrets;
    KeychainManager keychain{secrets};
    DeviceTokenSource deviceTokens{keychain};
    FakeSessionTokenProvider sessionTokens;
    AppInfo appInfo{infoPlist()};
    standin::StandinServer server{standin::Mode::scripted};
    ProxyConfig config{&suite};
    // Stays above the transport, which is built from it and has to be gone before it.
    CurlLibrary curl;
    CurlTransport transport{curl};
    // Takes nearly all of the parts above, so a new dependency must be declared before this line.
    ProxyClient proxy{transport, config, deviceTokens, storage, sessionTokens, appInfo, log, clock};
    BeastWebSocketClient webSockets;
};

}  // namespace parlendo
