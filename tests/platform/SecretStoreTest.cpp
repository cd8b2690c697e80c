/*
 * Checks the secret stores against the result codes they share. The file store works on a real
 * folder under a fake clock, and the in-memory one is told which calls to fail. The system store
 * is opened with no session bus to reach, which makes it settle for a file. The background store
 * gets an opener that the test holds back, so calls can be caught waiting, running out of time and
 * working again once the opening ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <numeric>
#include <sstream>

#include "platform/BackgroundSecretStore.h"
#include "platform/FileSystem.h"
#include "platform/fake/InMemorySecretStore.h"
#include "platform/linux/FileSecretStore.h"
#include "platform/linux/keyring/LibsecretStore.h"
#include "platform/linux/SystemSecretStore.h"
#include "support/FakeClock.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {
namespace {

namespace stdfs = std::filesystem;

Bytes allByteValues() {
    Bytes bytes(256);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

// Members are built in this order and destroyed in reverse: the store needs the file path and the
// clock, and must be gone before its folder is deleted. The "Parlendo" folder is not made here, so
// the first add has to create it.
class FileSecretStoreTest : public ::testing::Test {
  protected:
    TemporaryDirectory temp;
    FakeClock clock;
    stdfs::path file = temp / "Parlendo" / "secrets.json";
    FileSecretStore store{file, clock};
};

TEST_F(FileSecretStoreTest, AddsCopiesAndRemovesItems) {
    Bytes out;
    EXPECT_EQ(store.copy("svc", "acct", out), SecretStore::kItemNotFound);
    EXPECT_EQ(store.remove("svc", "acct"), SecretStore::kItemNotFound);

    EXPECT_EQ(store.add("svc", "acct", allByteValues()), SecretStore::kSuccess);
    EXPECT_EQ(store.add("svc", "acct", Bytes{'x'}), SecretStore::kDuplicateItem);
    // An empty secret is an item of its own, not a missing one.
    EXPECT_EQ(store.add("svc", "other", Bytes{}), SecretStore::kSuccess);
    EXPECT_EQ(store.copy("svc", "acct", out), SecretStore::kSuccess);
    EXPECT_EQ(out, allByteValues());
    // Before this call out still holds 256 bytes, so finding it empty shows that copy replaces the
    // old content.
    EXPECT_EQ(store.copy("svc", "other", out), SecretStore::kSuccess);
    EXPECT_TRUE(out.empty());

    EXPECT_EQ(stdfs::status(file.parent_path()).permissions(), stdfs::perms::owner_all);
    EXPECT_EQ(stdfs::status(file).permissions(), stdfs::perms::owner_read | stdfs::perms::owner_write);

    // Another store over the same file sees the items.
    FileSecretStore again(file, clock);
    // The first store was open before this removal and must still notice it, so it cannot answer
    // from contents it read earlier.
    EXPECT_EQ(again.remove("svc", "acct"), SecretStore::kSuccess);
    EXPECT_EQ(store.copy("svc", "acct", out), SecretStore::kItemNotFound);
    EXPECT_EQ(store.copy("svc", "other", out), SecretStore::kSuccess);
}

TEST_F(FileSecretStoreTest, RefusesNamesItCannotWrite) {
    // The byte 0xFF occurs nowhere in valid UTF-8. The name is refused on add, while a lookup
    // simply finds no such item.
    EXPECT_EQ(store.add("svc", "bad\xff", Bytes{'x'}), SecretStore::kIoError);
    Bytes out;
    EXPECT_EQ(store.copy("svc", "bad\xff", out), SecretStore::kItemNotFound);
}

TEST_F(FileSecretStoreTest, DamagedFileIsMovedAside) {
    // In turn: text that is not JSON, items that are no array, an entry without account and
    // secret, and a secret that cannot be decoded.
    for (const std::string damaged :
         {"{not json", "{\"items\":{}}", "{\"items\":[{\"service\":\"s\"}]}",
          "{\"items\":[{\"service\":\"s\",\"account\":\"a\",\"secret\":\"!\"}]}"}) {
        SCOPED_TRACE(damaged);
        // The clock stands still, so each round moves its file to the same name; the folder is
        // emptied to keep the rounds apart.
        stdfs::remove_all(file.parent_path());
        fs::createPrivateDirectories(file.parent_path());
        fs::writeAtomically(file, damaged);
        Bytes out;
        EXPECT_EQ(store.copy("s", "a", out), SecretStore::kItemNotFound);
        EXPECT_EQ(fs::readFile(file.parent_path() / "secrets.json.corrupt-20250101T000000Z"), damaged);
        EXPECT_EQ(store.add("s", "a", Bytes{'1'}), SecretStore::kSuccess);
    }
}

TEST_F(FileSecretStoreTest, AnUnreadableFileIsAnErrorAndStaysWhereItIs) {
    // A folder in the file's place cannot be read as a file, whoever runs the test.
    stdfs::create_directories(file);
    Bytes out;
    EXPECT_EQ(store.copy("s", "a", out), SecretStore::kIoError);
    EXPECT_EQ(store.add("s", "a", Bytes{'1'}), SecretStore::kIoError);
    // Unlike a damaged file, one that cannot be read may be intact, so it is neither moved nor
    // replaced.
    EXPECT_TRUE(stdfs::is_directory(file));
    EXPECT_FALSE(stdfs::exists(file.parent_path() / "secrets.json.corrupt-20250101T000000Z"));
}

TEST(FileSecretStoreStartTest, RemovesTheTemporariesOfInterruptedSaves) {
    TemporaryDirectory temp;
    FakeClock clock;
    fs::writeAtomically(temp / "secrets.json", "{\"items\":[]}");
    // The unnamed stream closes at the end of this statement, so the leftover is complete on disk
    // before the store opens.
    std::ofstream(temp / ".secrets.json.tmp-a1B2c3") << "{\"ite";
    FileSecretStore store(temp / "secrets.json", clock);
    // Two files went in and one is left, with no call made on the store: the constructor does the
    // clearing.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(temp.path()), {}), 1);
}

TEST(InMemorySecretStoreTest, FailsChosenCallsThenRecovers) {
    InMemorySecretStore store;
    Bytes out;
    // The count is shared by the operations: add uses up the first failure, copy the second, and
    // the third call works.
    store.failCalls(SecretStore::kInteractionNotAllowed, 2);
    EXPECT_EQ(store.add("s", "a", Bytes{'1'}), SecretStore::kInteractionNotAllowed);
    EXPECT_EQ(store.copy("s", "a", out), SecretStore::kInteractionNotAllowed);
    EXPECT_EQ(store.add("s", "a", Bytes{'1'}), SecretStore::kSuccess);
    EXPECT_EQ(store.add("s", "a", Bytes{'2'}), SecretStore::kDuplicateItem);

    store.failCalls(SecretStore::kIoError, InMemorySecretStore::kEveryCall,
                    InMemorySecretStore::Operation::add);
    EXPECT_EQ(store.copy("s", "a", out), SecretStore::kSuccess);
    EXPECT_EQ(out, Bytes{'1'});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(store.add("s", "b", Bytes{}), SecretStore::kIoError);
    // The three failed adds stored nothing.
    EXPECT_EQ(store.itemCount(), 1u);
    store.stopFailing();
    EXPECT_EQ(store.add("s", "b", Bytes{}), SecretStore::kSuccess);

    store.setItem("s", "raw", Bytes{0xC3, 0x28});  // not UTF-8
    EXPECT_EQ(store.copy("s", "raw", out), SecretStore::kSuccess);
    EXPECT_EQ(out, (Bytes{0xC3, 0x28}));
    EXPECT_EQ(store.remove("s", "raw"), SecretStore::kSuccess);
    EXPECT_EQ(store.item("s", "raw"), std::nullopt);
    EXPECT_EQ(store.remove("s", "raw"), SecretStore::kItemNotFound);
}

// Points the session bus at nothing while it lives.
class NoSessionBus {
  public:
    explicit NoSessionBus(const stdfs::path& folder) {
        // The text is copied at once, because the setenv below may invalidate the pointer getenv
        // returned.
        if (const char* value = std::getenv(kVariable)) previous_ = value;
        ::setenv(kVariable, ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);
    }
    ~NoSessionBus() {
        if (previous_) {
            ::setenv(kVariable, previous_->c_str(), 1);
        } else {
            ::unsetenv(kVariable);
        }
    }

  private:
    static constexpr const char* kVariable = "DBUS_SESSION_BUS_ADDRESS";
    // Empty when the variable was not set at all, which the destructor restores by unsetting it;
    // an empty value would be put back as such.
    std::optional<std::string> previous_;
};

TEST(SystemSecretStoreTest, FallsBackToFileWithoutSecretService) {
    TemporaryDirectory temp;
    FakeClock clock;
    const NoSessionBus noBus(temp.path());
    LibsecretStore libsecret{temp.path().string()};
    Bytes out;
    EXPECT_EQ(libsecret.add("s", "a", Bytes{'1'}), SecretStore::kNotAvailable);
    EXPECT_EQ(libsecret.copy("s", "a", out), SecretStore::kNotAvailable);
    EXPECT_EQ(libsecret.remove("s", "a"), SecretStore::kNotAvailable);

    const auto store = openSystemSecretStore(temp / "Parlendo", clock);
    // Stops the test if another kind of store was chosen, since the file checked below would then
    // mean nothing.
    ASSERT_NE(dynamic_cast<FileSecretStore*>(store.get()), nullptr);
    EXPECT_EQ(store->add("s", "a", Bytes{'1'}), SecretStore::kSuccess);
    EXPECT_TRUE(stdfs::exists(temp / "Parlendo" / "secrets"));
}

// A store whose opening goes on until the test lets it end, holding one item.
class SlowOpening {
  public:
    // Can be called once per object, as a promise gives out its future a single time. The lambda
    // keeps its own share of the future and does not refer back to this object.
    BackgroundSecretStore::Opener opener() {
        return [opened = opened_.get_future().share()] {
            opened.wait();
            auto store = std::make_unique<InMemorySecretStore>();
            store->setItem("svc", "acct", Bytes{'x'});
            return store;
        };
    }
    void finish() { opened_.set_value(); }

  private:
    std::promise<void> opened_;
};

TEST(BackgroundSecretStoreTest, ACallMadeWhileTheStoreOpensWaitsForIt) {
    SlowOpening opening;
    std::ostringstream console;
    BackgroundSecretStore store(opening.opener(), std::chrono::seconds(30), console);
    store.open();
    // A thread of its own is required: a deferred call would start only at get() and wait_for
    // would not report a timeout.
    auto copied = std::async(std::launch::async, [&] {
        Bytes out;
        // The pair's constructor takes out by reference and copies it after both arguments are
        // evaluated, so it holds the bytes that copy wrote.
        return std::pair(store.copy("svc", "acct", out), out);
    });
    EXPECT_EQ(copied.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    opening.finish();
    EXPECT_EQ(copied.get(), std::pair(SecretStore::kSuccess, Bytes{'x'}));
    EXPECT_EQ(console.str(), "");
}

// Also: a call made before anything began the opening begins it.
TEST(BackgroundSecretStoreTest, PastTheBoundCallsAreUnavailableAndTheConsoleToldOnceUntilTheStoreOpens) {
    SlowOpening opening;
    std::ostringstream console;
    BackgroundSecretStore store(opening.opener(), std::chrono::milliseconds(20), console);
    Bytes out;
    EXPECT_EQ(store.copy("svc", "acct", out), SecretStore::kNotAvailable);
    EXPECT_EQ(store.add("svc", "other", Bytes{'y'}), SecretStore::kNotAvailable);
    EXPECT_EQ(store.remove("svc", "acct"), SecretStore::kNotAvailable);
    // Three calls ran out of time but the message appears once; its 0.02 s is the bound of 20 ms
    // given above.
    EXPECT_EQ(console.str(),
              "[Keychain] The system keyring has not answered in 0.02 s: the sign-in and the device's "
              "identity are unavailable until it does\n");

    opening.finish();
    // Success, not a duplicate: the add that timed out was not kept and carried out later. In the
    // same way "acct" has outlived its timed-out removal.
    EXPECT_EQ(store.add("svc", "other", Bytes{'y'}), SecretStore::kSuccess);
    EXPECT_EQ(store.copy("svc", "acct", out), SecretStore::kSuccess);
    EXPECT_EQ(out, Bytes{'x'});
    EXPECT_EQ(store.remove("svc", "acct"), SecretStore::kSuccess);
}

}  // namespace
}  // namespace parlendo
