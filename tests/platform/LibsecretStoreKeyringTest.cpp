/*
 * Checks LibsecretStore against a running service: round trips, arbitrary bytes, the answers for a
 * locked keyring, and that openSystemSecretStore picks this store. The fixture fails a test at
 * once when no service answers, and its random service name keeps the items of different runs
 * apart. For the locked case a helper swaps the session's default keyring and puts the old one
 * back when it is destroyed. That default is shared by the whole session, so nothing else that
 * relies on it should run at the same time.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>

#include "platform/linux/keyring/LibsecretSchema.h"
#include "platform/linux/keyring/LibsecretStore.h"
#include "platform/linux/SystemSecretStore.h"
#include "support/FakeClock.h"
#include "support/TemporaryDirectory.h"
#include "support/Uuid.h"

// Runs against the Secret Service of the desktop test session (an unlocked gnome-keyring).
namespace parlendo {
namespace {

// Talks to gnome-keyring directly to set up a keyring of its own that is locked, without the
// prompts the public interface would show: made with a password through gnome-keyring's private
// interface, holding one item of this program, made the default, then locked. Everything is
// undone when it goes.
class LockedKeyring {
  public:
    // The order matters: the old default is read before it is replaced, the session is opened
    // before password() names it, and the item is stored while the new keyring is still unlocked.
    // Locking comes last. The three arguments become the item's attributes and must match those
    // the store under test searches by.
    LockedKeyring(const std::string& service, const std::string& account, const std::string& profile) {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        check(error);
        // Where no default is set the service answers with the path "/", and setting the alias to
        // "/" clears it, so the destructor can hand back whatever was read here.
        previousDefault_ =
            objectPath(call(kServicePath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default")));
        // The reply holds the algorithm's output first and the session's path second, hence index
        // 1.
        session_ = objectPath(call(kServicePath, kServiceInterface, "OpenSession",
                                   g_variant_new("(sv)", "plain", g_variant_new_string(""))),
                              1);
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                              g_variant_new_string("Parlendo locked test"));
        collection_ = objectPath(call(kServicePath, kInternalInterface, "CreateWithMasterPassword",
                                      g_variant_new("(a{sv}@(oayays))", &properties, password())));

        SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        check(error);
        GHashTable* attributes =
            secret_attributes_build(&kLibsecretSchema, "service", service.c_str(), "account", account.c_str(),
                                    "profile", profile.c_str(), nullptr);
        // With -1 the length is taken from the terminated string.
        SecretValue* value = secret_value_new("locked", -1, "text/plain");
        // Names the collection by its path, because the default alias still points to the previous
        // keyring here.
        secret_service_store_sync(secrets, &kLibsecretSchema, attributes, collection_.c_str(), "locked item",
                                  value, nullptr, &error);
        // Released ahead of the check, which throws on an error and would skip these lines.
        secret_value_unref(value);
        g_hash_table_unref(attributes);
        check(error);
        call(kServicePath, kServiceInterface, "SetAlias",
             g_variant_new("(so)", "default", collection_.c_str()));
        // The list of paths ends with a null pointer.
        const gchar* paths[] = {collection_.c_str(), nullptr};
        secret_service_lock_dbus_paths_sync(secrets, paths, nullptr, nullptr, &error);
        g_object_unref(secrets);
        check(error);
    }

    ~LockedKeyring() {
        // An exception leaving a destructor would end the program, so a failed call is caught and
        // reported as a test failure.
        try {
            call(kServicePath, kServiceInterface, "SetAlias",
                 g_variant_new("(so)", "default", previousDefault_.c_str()));
            // The keyring is unlocked with the password it was made with before it is deleted.
            call(kServicePath, kInternalInterface, "UnlockWithMasterPassword",
                 g_variant_new("(o@(oayays))", collection_.c_str(), password()));
            call(collection_.c_str(), "org.freedesktop.Secret.Collection", "Delete", nullptr);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "could not undo the locked keyring: " << e.what();
        }
        g_object_unref(bus_);
    }

  private:
    static constexpr const char* kServicePath = "/org/freedesktop/secrets";
    static constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
    static constexpr const char* kInternalInterface =
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";

    // Takes over the error: the message is copied out first because it is freed along with it.
    // Null means success, and then nothing happens.
    static void check(GError* error) {
        if (!error) return;
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error(message);
    }

    // Builds the Secret Service's secret structure: session path, parameters, value and content
    // type. The terminating zero is left out, so the 12 bytes of the array give a value of 11. The
    // variant is used up by the message it is put into, so each use needs a fresh call.
    GVariant* password() const {
        static constexpr char kPassword[] = "locked-test";
        return g_variant_new(
            "(o@ay@ays)", session_.c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kPassword, sizeof kPassword - 1, 1), "text/plain");
    }

    // Blocks until the reply comes and throws if the call fails. The arguments are consumed, a
    // null means the method takes none, and the reply belongs to the caller. A timeout of -1 is
    // GDBus's default.
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* arguments) {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", path, interface, method, arguments,
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        check(error);
        return reply;
    }

    // The object path at index of the reply, which it frees.
    static std::string objectPath(GVariant* reply, gsize index = 0) {
        GVariant* child = g_variant_get_child_value(reply, index);
        // The text lives inside the variant, so it is copied before the references are dropped.
        std::string path = g_variant_get_string(child, nullptr);
        g_variant_unref(child);
        g_variant_unref(reply);
        return path;
    }

    GDBusConnection* bus_ = nullptr;
    std::string previousDefault_;
    // Kept for the object's whole life, as password() needs it again when the destructor unlocks
    // the keyring.
    std::string session_;
    std::string collection_;
};

class LibsecretStoreKeyringTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test's body from running.
    void SetUp() override {
        ASSERT_TRUE(LibsecretStore::isServiceAvailable()) << "no Secret Service answers";
    }

    // A service name of its own, so that runs never see each other's items.
    const std::string service = "parlendo.test." + Uuid::random().upper();
    const std::string profile = "/tmp/parlendo-test/Parlendo";
    // Declared after profile, as members are initialised in that order and this one reads it.
    LibsecretStore store{profile};
};

TEST_F(LibsecretStoreKeyringTest, AddsCopiesAndRemovesItems) {
    Bytes out;
    EXPECT_EQ(store.copy(service, "device_token", out), SecretStore::kItemNotFound);
    EXPECT_EQ(store.remove(service, "device_token"), SecretStore::kItemNotFound);

    const std::string token = Uuid::random().upper();
    EXPECT_EQ(store.add(service, "device_token", Bytes(token.begin(), token.end())), SecretStore::kSuccess);
    // The refused add must leave the first value in place, which the copy below confirms.
    EXPECT_EQ(store.add(service, "device_token", Bytes{'x'}), SecretStore::kDuplicateItem);
    EXPECT_EQ(store.copy(service, "device_token", out), SecretStore::kSuccess);
    EXPECT_EQ(std::string(out.begin(), out.end()), token);

    // Items are told apart by both attributes.
    EXPECT_EQ(store.copy(service, "other", out), SecretStore::kItemNotFound);
    EXPECT_EQ(store.copy(service + ".other", "device_token", out), SecretStore::kItemNotFound);

    EXPECT_EQ(store.remove(service, "device_token"), SecretStore::kSuccess);
    EXPECT_EQ(store.copy(service, "device_token", out), SecretStore::kItemNotFound);
    EXPECT_EQ(store.remove(service, "device_token"), SecretStore::kItemNotFound);
}

TEST_F(LibsecretStoreKeyringTest, BinarySecretsComeBackUnchanged) {
    Bytes secret(256);
    // Every byte value from 0 to 255 once, so the secret holds a zero byte and is not valid UTF-8.
    std::iota(secret.begin(), secret.end(), std::uint8_t{0});
    EXPECT_EQ(store.add(service, "binary", secret), SecretStore::kSuccess);
    EXPECT_EQ(store.add(service, "empty", Bytes{}), SecretStore::kSuccess);
    Bytes out;
    EXPECT_EQ(store.copy(service, "binary", out), SecretStore::kSuccess);
    EXPECT_EQ(out, secret);
    // out still holds the 256 bytes from before, so finding it empty shows that copy replaces the
    // contents. An empty secret is also a success, not a missing item.
    EXPECT_EQ(store.copy(service, "empty", out), SecretStore::kSuccess);
    EXPECT_TRUE(out.empty());
    // Unlike a secret, an account name must be valid UTF-8, as D-Bus strings are; a lone 0xff is
    // not.
    EXPECT_EQ(store.add(service, "bad\xff", secret), SecretStore::kIoError);
    EXPECT_EQ(store.remove(service, "binary"), SecretStore::kSuccess);
    EXPECT_EQ(store.remove(service, "empty"), SecretStore::kSuccess);
}

TEST_F(LibsecretStoreKeyringTest, LockedKeyringIsReportedAtOnceWithoutPrompting) {
    const LockedKeyring keyring(service, "locked", profile);
    Bytes out;
    EXPECT_EQ(store.copy(service, "locked", out), SecretStore::kInteractionNotAllowed);
    EXPECT_EQ(store.remove(service, "locked"), SecretStore::kInteractionNotAllowed);
    // The duplicate is noticed although the keyring is locked, so this answer differs from the one
    // for a new item below.
    EXPECT_EQ(store.add(service, "locked", Bytes{'x'}), SecretStore::kDuplicateItem);
    // The default keyring is the locked one now.
    EXPECT_EQ(store.add(service, "new", Bytes{'x'}), SecretStore::kInteractionNotAllowed);
}

TEST_F(LibsecretStoreKeyringTest, SystemStoreChoosesTheSecretService) {
    TemporaryDirectory temp;
    FakeClock clock;
    const auto chosen = openSystemSecretStore(temp.path(), clock);
    EXPECT_NE(dynamic_cast<LibsecretStore*>(chosen.get()), nullptr);
    EXPECT_EQ(chosen->add(service, "chosen", Bytes{'1'}), SecretStore::kSuccess);
    Bytes out;
    // A second store, made with the same folder as its profile, finds the item, so the chosen
    // store must be using that folder as its profile.
    EXPECT_EQ(LibsecretStore(temp.path().string()).copy(service, "chosen", out), SecretStore::kSuccess);
    EXPECT_EQ(chosen->remove(service, "chosen"), SecretStore::kSuccess);
    // Nothing named secrets may appear in the folder when the keyring is used.
    EXPECT_FALSE(std::filesystem::exists(temp / "secrets"));
}

}  // namespace
}  // namespace parlendo
