#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/AccountBootstrapRefresher.h"
#include "diagnostics/PipelineLog.h"
#include "platform/UrlOpener.h"
#include "platform/fake/InMemorySecretStore.h"
#include "platform/linux/PlistUserDefaults.h"
#include "server/StandinServer.h"
#include "server/signin/SigninService.h"
#include "services/curl/CurlTransport.h"
#include "signin/CallbackInbox.h"
#include "signin/ClerkClient.h"
#include "signin/PublishableKey.h"
#include "storage/SharedStorage.h"
#include "support/Error.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/NotificationCenter.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {

// The account synchronisation as sign-in sees it: records each request; refreshBootstrapNow
// answers on the main executor with the scripted outcome.
class FakeRefresher final : public AccountBootstrapRefresher {
  public:
    explicit FakeRefresher(MainExecutor& main) : main_(main) {}
    void refreshBootstrapIfSignedIn(std::string reason) override { ifSignedIn.push_back(std::move(reason)); }
    void refreshBootstrapNow(std::string reason, Completion done) override {
        now.push_back(std::move(reason));
        main_.post([done = std::move(done), failure = failure] {
            done(failure ? std::make_exception_ptr(Error("ProxyError", 3, *failure)) : nullptr);
        });
    }
    std::vector<std::string> ifSignedIn;
    std::vector<std::string> now;
    std::optional<std::string> failure;

  private:
    MainExecutor& main_;
};

// The desktop's browser, scripted: fetches the page it is given and, when the page redirects to
// the program's scheme, hands that URL to the inbox, as the shell would.
class ScriptedUrlOpener final : public UrlOpener {
  public:
    explicit ScriptedUrlOpener(HttpTransport& transport) : transport_(transport) {}
    void open(const std::string& url) override {
        std::lock_guard lock(mutex_);
        opened.push_back(url);
        if (!followRedirects || inbox == nullptr) return;
        HttpRequest request;
        request.url = url + extraQuery;
        const HttpResponse response = transport_.send(request, {});
        if (const auto location = response.headers.value("Location")) inbox->deliver(*location);
    }
    // The last address opened; safe while another thread opens.
    std::optional<std::string> lastOpened() {
        std::lock_guard lock(mutex_);
        return opened.empty() ? std::nullopt : std::optional<std::string>(opened.back());
    }
    std::vector<std::string> opened;
    CallbackInbox* inbox = nullptr;
    bool followRedirects = true;
    std::string extraQuery;  // e.g. "&email=..." to sign in as somebody particular

  private:
    HttpTransport& transport_;
    std::mutex mutex_;
};

// The shared storage over real files in a temporary folder, on the given clock.
struct StorageParts {
    explicit StorageParts(const Clock& clock) : clock_(clock) {}
    const Clock& clock_;
    TemporaryDirectory dir;
    PlistUserDefaults defaults{dir / "config" / "com.tessaro.parlendo.plist", clock_};
    NotificationCenter notifications;
    PipelineLog log{defaults, clock_, dir / "support", std::string("com.tessaro.parlendo")};
    SharedStorage storage{defaults, dir / "support", notifications, clock_, log};
};

// A sign-in client configured for a stand-in on loopback, with the fakes it needs.
class StandinClientTest : public ::testing::Test {
  protected:
    StandinClientTest() {
        // Session tokens carry real expiry times.
        clock.setNow(SystemClock().now());
        opener.inbox = &client;
        client.configure(publishableKeyForHost("127.0.0.1:" + std::to_string(server.port())), ClerkOptions{});
    }

    standin::signin::SigninService& service() { return server.signin(); }
    // How many requests reached the route ("POST /v1/client/sessions/*/tokens").
    std::size_t requestCount(std::string_view method, std::string_view pathPart) const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) {
            if (request.method == method && request.target.find(pathPart) != std::string::npos) ++count;
        }
        return count;
    }
    void signUp(const std::string& email) {
        const SignUpAttempt created = client.createSignUp(email, {});
        const SignUpAttempt prepared = client.prepareEmailVerification(created, {});
        ASSERT_EQ(client.attemptEmailVerification(prepared, service().lastCode(email).value(), {}).status,
                  "complete");
    }

    standin::StandinServer server{standin::Mode::scripted};
    CurlLibrary curl;
    CurlTransport transport{curl};
    InMemorySecretStore secrets;
    ManualMainExecutor main;
    FakeClock clock;
    ScriptedUrlOpener opener{transport};
    ClerkClient client{transport, secrets, opener, main, clock};
};

}  // namespace parlendo
