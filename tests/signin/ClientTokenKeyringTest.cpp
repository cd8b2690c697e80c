/*
 * Signs up against a scripted local server while the client keeps its token in the desktop's real
 * Secret Service. A second client over the same keyring must then find the same user, and its
 * sign-out must remove the client token alone. A running Secret Service is required: without one
 * the test fails rather than skips.
 */
#include <gtest/gtest.h>

#include "SigninFixture.h"
#include "platform/linux/keyring/LibsecretStore.h"

namespace parlendo {
namespace {

constexpr std::string_view kService = "com.tessaro.mac";

TEST(ClientTokenKeyringTest, ASignInSurvivesARestartThroughTheSecretService) {
    ASSERT_TRUE(LibsecretStore::isServiceAvailable()) << "no Secret Service answers";
    LibsecretStore keyring{"/tmp/parlendo-test/ClientTokenKeyringTest"};
    // Keyring items outlive the process, so leftovers of an interrupted run are removed first. The
    // results are ignored because the items may not exist.
    keyring.remove(kService, ClientTokenStore::kAccount);
    keyring.remove(kService, "device_token");
    const Bytes deviceToken{'D', 'E', 'V'};
    ASSERT_EQ(keyring.add(kService, "device_token", deviceToken), SecretStore::kSuccess);

    standin::StandinServer server{standin::Mode::scripted};
    CurlLibrary curl;
    CurlTransport transport{curl};
    ManualMainExecutor main;
    FakeClock clock;
    ScriptedUrlOpener opener{transport};
    const std::string key = publishableKeyForHost("127.0.0.1:" + std::to_string(server.port()));
    std::string userId;
    {
        // The first client dies with this block, so the next one cannot read the user from its
        // memory.
        ClerkClient client{transport, keyring, opener, main, clock};
        client.configure(key, ClerkOptions{});
        const SignUpAttempt created = client.createSignUp("kim@parlendo.test", {});
        client.attemptEmailVerification(client.prepareEmailVerification(created, {}), "424242", {});
        ASSERT_TRUE(client.currentUser());
        userId = client.currentUser()->id;
    }
    ClerkClient restarted{transport, keyring, opener, main, clock};
    restarted.configure(key, ClerkOptions{});
    restarted.refreshClient({});
    ASSERT_TRUE(restarted.currentUser());
    EXPECT_EQ(restarted.currentUser()->id, userId);

    restarted.signOut({});
    Bytes left;
    // The device token shares the service name with the client token, so a removal by service
    // alone would fail the checks below.
    EXPECT_EQ(keyring.copy(kService, ClientTokenStore::kAccount, left), SecretStore::kItemNotFound);
    ASSERT_EQ(keyring.copy(kService, "device_token", left), SecretStore::kSuccess);
    EXPECT_EQ(left, deviceToken);
    keyring.remove(kService, "device_token");
}

}  // namespace
}  // namespace parlendo
