/*
 * Checks how the device token is kept in a secret store, using an in-memory store whose calls can
 * be made to fail. KeychainManager works on the store and reports failures as a KeychainError with
 * a kind and a status. DeviceTokenSource sits on top of it, remembers the token and still gives
 * one where KeychainManager throws. The tests look into the store directly to tell a token that
 * was saved from one that is only held in memory.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/InMemorySecretStore.h"
#include "storage/DeviceTokenSource.h"
#include "storage/KeychainManager.h"
#include "support/Uuid.h"

namespace parlendo {
namespace {

using Kind = KeychainError::Kind;

class KeychainTest : public ::testing::Test {
  protected:
    // Asks the store itself, so neither the manager's errors nor the token remembered by
    // DeviceTokenSource can affect the answer.
    std::optional<std::string> storedToken() const {
        const auto item = store.item("com.tessaro.mac", "device_token");
        if (!item) return std::nullopt;
        return std::string(item->begin(), item->end());
    }
    template <typename Call>
    static KeychainError errorOf(Call&& call) {
        try {
            call();
        } catch (const KeychainError& error) {
            return error;
        }
        // Reached only when the call threw nothing. The test is marked as failed, and the error
        // returned merely lets it run on; other exception types pass through.
        ADD_FAILURE() << "no KeychainError";
        return KeychainError::encodingFailed();
    }

    // The order of these members matters: each is built from the one before it, and they are
    // destroyed in reverse.
    InMemorySecretStore store;
    KeychainManager keychain{store};
    DeviceTokenSource tokens{keychain};
};

TEST_F(KeychainTest, ErrorsCarryTheirStatusInTheMessage) {
    EXPECT_EQ(KeychainError::saveFailed(-25299).message(), "Failed to save to keychain: -25299");
    EXPECT_EQ(KeychainError::loadFailed(-25308).message(), "Failed to load from keychain: -25308");
    EXPECT_EQ(KeychainError::deleteFailed(-36).message(), "Failed to delete from keychain: -36");
    EXPECT_EQ(KeychainError::encodingFailed().message(), "Failed to encode data for keychain");
    EXPECT_EQ(KeychainError::decodingFailed().message(), "Failed to decode data from keychain");
    // The number at the end is the position of the kind, counted from 0 for saveFailed; it is not
    // a keychain status.
    EXPECT_STREQ(KeychainError::decodingFailed().what(),
                 "The operation couldn\u2019t be completed. (Parlendo.KeychainError error 4.)");
    // The code comes from the kind alone, so the status 1 does not show in it.
    EXPECT_EQ(KeychainError::saveFailed(1).code(), 0);
}

TEST_F(KeychainTest, DeviceTokenIsCreatedOnceAndKept) {
    const std::string token = keychain.deviceToken();
    ASSERT_TRUE(Uuid::parse(token).has_value());
    // Parsing and writing the token again gives the same text only if it was in upper-case form to
    // begin with.
    EXPECT_EQ(token, Uuid::parse(token)->upper());
    EXPECT_EQ(storedToken(), token);
    EXPECT_EQ(keychain.deviceToken(), token);
    EXPECT_EQ(tokens.deviceToken(), token);
    EXPECT_EQ(keychain.loadDeviceToken(), token);
}

// An existing token is not checked for being a UUID; replacing "abc" would give the device a new
// identity.
TEST_F(KeychainTest, AStoredTokenIsReturnedAsIsWhateverItsForm) {
    store.setItem("com.tessaro.mac", "device_token", Bytes{'a', 'b', 'c'});
    EXPECT_EQ(tokens.deviceToken(), "abc");
    EXPECT_EQ(keychain.deviceToken(), "abc");
    EXPECT_EQ(storedToken(), "abc");
}

TEST_F(KeychainTest, SaveRefusesAnExistingItemAndSaveDeviceTokenReplacesIt) {
    keychain.save(Bytes{'1'}, "device_token");
    // save only adds, so the second call fails with the store's duplicate status and does not
    // overwrite the item.
    const KeychainError duplicate = errorOf([&] { keychain.save(Bytes{'2'}, "device_token"); });
    EXPECT_EQ(duplicate.kind(), Kind::saveFailed);
    EXPECT_EQ(duplicate.status(), SecretStore::kDuplicateItem);
    EXPECT_EQ(duplicate.message(), "Failed to save to keychain: -25299");
    keychain.saveDeviceToken("second");
    EXPECT_EQ(storedToken(), "second");
    // A lone 0xff is not valid UTF-8. The text has to be checked before the old item is removed,
    // otherwise "second" would be lost.
    EXPECT_EQ(errorOf([&] { keychain.saveDeviceToken("\xff"); }).kind(), Kind::encodingFailed);
    EXPECT_EQ(storedToken(), "second");
}

TEST_F(KeychainTest, DeleteToleratesAMissingItemOnly) {
    // Nothing is stored yet, and deleting must still succeed: the wanted state is already there.
    keychain.deleteDeviceToken();
    keychain.saveDeviceToken("t");
    keychain.deleteDeviceToken();
    EXPECT_FALSE(storedToken().has_value());
    store.failCalls(SecretStore::kInteractionNotAllowed);
    const KeychainError failure = errorOf([&] { keychain.deleteDeviceToken(); });
    EXPECT_EQ(failure.kind(), Kind::deleteFailed);
    EXPECT_EQ(failure.status(), SecretStore::kInteractionNotAllowed);
}

// Bytes that are not UTF-8 make KeychainManager throw and leave the item alone. Only
// DeviceTokenSource replaces it, with a new UUID that is also stored.
TEST_F(KeychainTest, AnItemThatIsNotTextIsReplacedByTheClientsRuleOnly) {
    store.setItem("com.tessaro.mac", "device_token", Bytes{0xff, 0xfe});
    EXPECT_EQ(errorOf([&] { keychain.loadString("device_token"); }).kind(), Kind::decodingFailed);
    EXPECT_EQ(errorOf([&] { keychain.deviceToken(); }).kind(), Kind::decodingFailed);
    const std::string token = tokens.deviceToken();
    EXPECT_TRUE(Uuid::parse(token).has_value());
    EXPECT_EQ(storedToken(), token);
}

TEST_F(KeychainTest, ARefusingKeychainGivesOneUnstoredTokenForTheProcessUntilItWorksAgain) {
    store.failCalls(SecretStore::kInteractionNotAllowed, InMemorySecretStore::kEveryCall);
    const KeychainError failure = errorOf([&] { keychain.deviceToken(); });
    EXPECT_EQ(failure.kind(), Kind::loadFailed);
    EXPECT_EQ(failure.status(), SecretStore::kInteractionNotAllowed);

    // The token source makes a token of its own and must repeat it while the store refuses; a new
    // one for each call would look like a new device each time.
    const std::string first = tokens.deviceToken();
    EXPECT_TRUE(Uuid::parse(first).has_value());
    EXPECT_EQ(tokens.deviceToken(), first);
    EXPECT_EQ(tokens.deviceToken(), first);
    EXPECT_EQ(store.itemCount(), 0u);

    store.stopFailing();
    // The first request after the store recovers saves the token already in use, so the identity
    // given out before stays valid.
    EXPECT_EQ(tokens.deviceToken(), first);
    EXPECT_EQ(storedToken(), first);
    EXPECT_EQ(tokens.deviceToken(), first);
}

TEST_F(KeychainTest, AFailedReadWithAWorkingStoreReplacesTheToken) {
    store.setItem("com.tessaro.mac", "device_token", Bytes{'o', 'l', 'd'});
    // Only one read fails while writes work, so the token source can store a new token over the
    // old one, which it could not read.
    store.failCalls(SecretStore::kIoError, 1, InMemorySecretStore::Operation::copy);
    const std::string token = tokens.deviceToken();
    EXPECT_NE(token, "old");
    EXPECT_EQ(storedToken(), token);
}

TEST_F(KeychainTest, TheTokenIsReadOnceAndFollowsEveryWriteAndDelete) {
    store.setItem("com.tessaro.mac", "device_token", Bytes{'o', 'l', 'd'});
    EXPECT_EQ(tokens.deviceToken(), "old");
    // A store that no longer answers reads would make the requests' rule replace the token.
    store.failCalls(SecretStore::kIoError, InMemorySecretStore::kEveryCall, InMemorySecretStore::Operation::copy);
    // Answered from memory, since a read of the store would now fail.
    EXPECT_EQ(tokens.deviceToken(), "old");
    EXPECT_EQ(tokens.deviceToken(), "old");
    keychain.saveDeviceToken("written");
    // Writes and deletes made through KeychainManager have to reach the remembered token, or the
    // source would go on giving out "old".
    EXPECT_EQ(tokens.deviceToken(), "written");
    keychain.deleteDeviceToken();
    const std::string fresh = tokens.deviceToken();
    EXPECT_TRUE(Uuid::parse(fresh).has_value());
    EXPECT_EQ(storedToken(), fresh);
    EXPECT_EQ(tokens.deviceToken(), fresh);

    // A replacement that fails after removing the old item leaves no token: the next read asks.
    store.failCalls(SecretStore::kInteractionNotAllowed, 1, InMemorySecretStore::Operation::add);
    EXPECT_EQ(errorOf([&] { keychain.saveDeviceToken("lost"); }).kind(), Kind::saveFailed);
    EXPECT_FALSE(storedToken().has_value());
    const std::string next = tokens.deviceToken();
    // The token remembered before the failed replacement must not be used again, as its item is
    // gone from the store.
    EXPECT_NE(next, fresh);
    EXPECT_EQ(storedToken(), next);
}

// Reading, creating and storing the first token has to be one step for all threads. Otherwise two
// of them could both find no item and give out different tokens.
TEST_F(KeychainTest, ConcurrentFirstRequestsShareOneToken) {
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The vector has its full size before the threads start and each thread writes only its
        // own element, so seen needs no lock.
        threads.emplace_back([&, i] { seen[i] = tokens.deviceToken(); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(storedToken(), seen.front());
}

}  // namespace
}  // namespace parlendo
