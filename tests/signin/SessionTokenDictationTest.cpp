#include <gtest/gtest.h>

#include "SigninFixture.h"
#include "server/ScriptedRecognizer.h"
#include "services/ProxyClient.h"
#include "services/ProxyError.h"
#include "storage/DeviceTokenSource.h"
#include "storage/KeychainManager.h"

namespace parlendo {
namespace {

// The dictation client takes its bearer tokens from the sign-in client, and the local stand-in
// lets through only the tokens its sign-in service issued.
class SessionTokenDictationTest : public ::testing::Test {
  protected:
    SessionTokenDictationTest() {
        clock.setNow(SystemClock().now());
        suite.set(ProxyConfig::kBaseUrlKey, server.baseUrl());
        clerk.configure(key, ClerkOptions{});
    }
    ProxyError::Kind formatFailure() {
        try {
            proxy.format("hello there", "text", true);
        } catch (const ProxyError& error) {
            return error.kind();
        }
        // Marks the test as failed but does not end it, so a value must still be returned; the one
        // below differs from the kind the test expects.
        ADD_FAILURE() << "the request went through";
        return ProxyError::Kind::invalidResponse;
    }
    std::size_t bearerRequests() {
        std::size_t count = 0;
        for (const auto& request : server.requests()) {
            const auto authorization = request.headers.find("authorization");
            // Requests from the sign-in client are in this list as well, so the scheme is checked
            // and not just the presence of the header.
            if (authorization != request.headers.end() && authorization->second.starts_with("Bearer "))
                ++count;
        }
        return count;
    }

    // The order of the members matters: the key needs the server's port, and the later objects
    // keep using the earlier ones. Destruction runs backwards, so the server goes last.
    standin::StandinServer server{
        standin::Mode::local,
        standin::Options{.recognizer = std::make_shared<standin::testing::ScriptedRecognizer>("x")}};
    const std::string key = publishableKeyForHost("127.0.0.1:" + std::to_string(server.port()));
    FakeClock clock;
    StorageParts parts{clock};
    PlistUserDefaults suite{parts.dir / "config" / "group.com.tessaro.parlendo.plist", clock};
    InMemorySecretStore secrets;
    KeychainManager keychain{secrets};
    DeviceTokenSource deviceTokens{keychain};
    CurlLibrary curl;
    CurlTransport transport{curl};
    ManualMainExecutor main;
    ScriptedUrlOpener opener{transport};
    ClerkClient clerk{transport, secrets, opener, main, clock};
    AppInfo appInfo{
        PropertyDictionary{{"CFBundleIdentifier", "com.tessaro.parlendo"}, {"ClerkPublishableKey", key}}};
    ProxyConfig config{&suite};
    ProxyClient proxy{transport, config, deviceTokens, parts.storage, clerk, appInfo, parts.log, clock};
};

TEST_F(SessionTokenDictationTest, OnlyASignedInSessionsTokenOpensTheDictationRoutes) {
    EXPECT_EQ(formatFailure(), ProxyError::Kind::unauthorized);

    const SignUpAttempt created = clerk.createSignUp("fay@parlendo.test", {});
    const SignUpAttempt prepared = clerk.prepareEmailVerification(created, {});
    // The code is read from the server, as a user would read it from the e-mail. value() throws if
    // none was sent.
    clerk.attemptEmailVerification(prepared, server.signin().lastCode("fay@parlendo.test").value(), {});
    // Nothing in this fixture copies the client's user into storage, so the test does it by hand.
    parts.storage.saveAuthState(true, clerk.currentUser()->id);
    EXPECT_EQ(json::parse(proxy.format("hello there", "text", true))["text"], "Hello there.");
    EXPECT_EQ(bearerRequests(), 1u);

    // Signed out at the service while the stored state still names the user: no token is sent.
    clerk.signOut({});
    EXPECT_EQ(formatFailure(), ProxyError::Kind::unauthorized);
    // The error kind alone could also mean that the server refused a token. The unchanged count
    // shows that none was sent.
    EXPECT_EQ(bearerRequests(), 1u);
}

}  // namespace
}  // namespace parlendo
