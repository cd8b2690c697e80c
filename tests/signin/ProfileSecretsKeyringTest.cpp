#include <gtest/gtest.h>

#include "platform/linux/keyring/LibsecretStore.h"
#include "platform/linux/SystemSecretStore.h"
#include "signin/ClientTokenStore.h"
#include "storage/KeychainManager.h"
#include "support/FakeClock.h"
#include "support/TemporaryDirectory.h"

// Two profiles of the program on one desktop keyring: the user's own (~/.local/share) and a trial's
// (tools/run.sh's profile folder). Both use the same service and account names.
namespace parlendo {
namespace {

struct Profile {
    Profile(const std::filesystem::path& dataFolder, const Clock& clock)
        : secrets(openSystemSecretStore(dataFolder, clock)),
          keychain(*secrets),
          clientToken(*secrets, "com.tessaro.mac") {}

    std::unique_ptr<SecretStore> secrets;
    KeychainManager keychain;
    ClientTokenStore clientToken;
};

TEST(ProfileSecretsKeyringTest, AProfileNeitherSeesNorRemovesAnotherProfilesSecrets) {
    ASSERT_TRUE(LibsecretStore::isServiceAvailable()) << "no Secret Service answers";
    TemporaryDirectory home;
    FakeClock clock;
    Profile own(home / ".local/share/Parlendo", clock);
    Profile trial(home / "parlendo/build/default/profile/data/Parlendo", clock);
    ASSERT_NE(dynamic_cast<LibsecretStore*>(own.secrets.get()), nullptr);

    // The trial signs in first: the user's own program sees none of it.
    trial.clientToken.save("trial-client");
    trial.keychain.saveDeviceToken("TRIAL-DEVICE");
    EXPECT_EQ(own.clientToken.load(), std::nullopt);
    EXPECT_EQ(own.keychain.loadDeviceToken(), std::nullopt);

    // The user's own program signs in: the trial keeps its own.
    own.clientToken.save("own-client");
    own.keychain.saveDeviceToken("OWN-DEVICE");
    EXPECT_EQ(trial.clientToken.load(), "trial-client");
    EXPECT_EQ(trial.keychain.loadDeviceToken(), "TRIAL-DEVICE");

    // Signing out of either leaves the other signed in.
    trial.clientToken.clear();
    EXPECT_EQ(own.clientToken.load(), "own-client");
    own.clientToken.clear();
    own.keychain.deleteDeviceToken();
    EXPECT_EQ(trial.keychain.loadDeviceToken(), "TRIAL-DEVICE");
    trial.keychain.deleteDeviceToken();
}

}  // namespace
}  // namespace parlendo
