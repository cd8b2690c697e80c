/*
 * Saves, clears and loads the shared sign-in record through a storage over real preference files,
 * and checks what is stored and what observers are told. An observer counts the posts and loads
 * the record again from inside its callback, so a test sees both how often a change was announced
 * and what a listener would have read at that moment. The saves and clears that are counted post
 * once each, while loads post nothing, even when they drop a bad record. The last tests store
 * hand-written JSON under the same key and compare the answers derived from a record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/StorageFixture.h"

namespace parlendo {
namespace {

class SharedAuthStateTest : public StorageTest {
  protected:
    // Takes the place of the fixture's own SetUp without calling it, so pending history is not
    // read beforehand in these tests. The counter is compared straight after each save, with no
    // waiting, which relies on the inline executor running the observer during the post.
    void SetUp() override {
        notifications.addObserver(std::string(SharedStorage::kAuthStateDidChange), inlineExecutor, [this] {
            ++posted;
            // Reading the storage from the observer shows it is no longer held, and the new record.
            seenUserIds.push_back(storage.loadAuthState().userId.value_or("(none)"));
        });
    }

    int posted = 0;
    std::vector<std::string> seenUserIds;
};

TEST_F(SharedAuthStateTest, NothingStoredLoadsTheSignedOutDefaultWithoutWriting) {
    const SharedAuthState state = storage.loadAuthState();
    EXPECT_EQ(state, SharedAuthState());
    EXPECT_FALSE(state.isEnabled);
    EXPECT_FALSE(state.userId.has_value());
    EXPECT_EQ(state.updatedAt, Date::distantPast());
    // A load that wrote the default back would leave a key here.
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    EXPECT_EQ(posted, 0);
}

TEST_F(SharedAuthStateTest, SaveTrimsTheUserAndAlwaysNotifiesAfterTheStore) {
    // A quarter of a second has an exact binary form, so the time can be compared as text in the
    // stored JSON below.
    clock.setNow(Date{757382400.25});
    storage.saveAuthState(true, " \tuser_1\n ");
    EXPECT_EQ(storage.loadAuthState(), SharedAuthState(true, "user_1", clock.now()));
    EXPECT_EQ(storedText("authState"), R"({"isEnabled":true,"userId":"user_1","updatedAt":757382400.25})");

    clock.advance(1.5);
    storage.saveAuthState(true, "user_1");
    // Blanks trim down to nothing, which is stored as no user at all: the userId key is left out,
    // not written as null or as empty text.
    storage.saveAuthState(true, "  \n");
    EXPECT_EQ(storedText("authState").find("userId"), std::string::npos);
    storage.saveAuthState(false, std::nullopt);
    EXPECT_EQ(posted, 4);
    // The second save repeats the same user and is still announced, so observers must expect posts
    // that bring no new user.
    EXPECT_EQ(seenUserIds, (std::vector<std::string>{"user_1", "user_1", "(none)", "(none)"}));
}

TEST_F(SharedAuthStateTest, ClearEitherRemovesTheRecordOrKeepsItsEnabledFlag) {
    signIn("user_1");
    clock.advance(10);
    // With true, the user goes, the flag stays on and updatedAt moves to the new clock time. With
    // false, further down, the key itself is removed.
    storage.clearAuthState(true);
    EXPECT_EQ(storage.loadAuthState(), SharedAuthState(true, std::nullopt, clock.now()));

    storage.clearAuthState(false);
    EXPECT_FALSE(defaults.object("authState").has_value());
    EXPECT_EQ(storage.loadAuthState(), SharedAuthState());
    // The sign-in at the top is the first of the three posts, followed by the two clears.
    EXPECT_EQ(posted, 3);
}

TEST_F(SharedAuthStateTest, StoredRecordsDecodeStrictlyAndBadOnesAreDropped) {
    SharedAuthState untrimmed;  // decoding keeps the identifier exactly as found
    untrimmed.userId = " u ";
    untrimmed.updatedAt = Date{-3};
    struct Case {
        std::string stored;
        std::optional<SharedAuthState> expected;  // nothing: dropped
    };
    // The user may be missing or null, and unknown keys are ignored. A date as text, a number for
    // the flag, a number for the user or a missing isEnabled spoils the whole record; no field is
    // rescued from it.
    const std::vector<Case> cases{
        {R"({"isEnabled":true,"updatedAt":12.5})", SharedAuthState(true, std::nullopt, Date{12.5})},
        {R"({"isEnabled":true,"userId":null,"updatedAt":12})", SharedAuthState(true, std::nullopt, Date{12})},
        {R"({"isEnabled":false,"userId":" u ","updatedAt":-3,"other":1})", untrimmed},
        {R"({"isEnabled":true,"userId":"u","updatedAt":"2024-01-01T00:00:00Z"})", std::nullopt},
        {R"({"isEnabled":1,"updatedAt":12})", std::nullopt},
        {R"({"isEnabled":true,"userId":5,"updatedAt":12})", std::nullopt},
        {R"({"userId":"u","updatedAt":12})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases) {
        storeText("authState", c.stored);
        EXPECT_EQ(storage.loadAuthState(), c.expected.value_or(SharedAuthState())) << c.stored;
        // A record that fails to decode is also removed from the defaults by the load, while a
        // good one stays.
        EXPECT_EQ(defaults.object("authState").has_value(), c.expected.has_value()) << c.stored;
    }
    // A value that is not data is no record at all: it reads as the default and stays.
    defaults.set("authState", "text");
    EXPECT_EQ(storage.loadAuthState(), SharedAuthState());
    EXPECT_TRUE(defaults.object("authState").has_value());
    EXPECT_EQ(posted, 0);
}

TEST_F(SharedAuthStateTest, TheTwoMeaningsOfSignedIn) {
    struct Case {
        std::optional<std::pair<bool, std::string>> saved;
        bool hasUser;
        bool signedIn;
        bool accessAllowed;
    };
    // Having a user depends on the id alone, and being signed in needs the id and the flag
    // together. Access is refused in one case, when the flag is on and there is no user; with the
    // flag off, or nothing stored, it is allowed.
    const std::vector<Case> cases{
        {std::nullopt, false, false, true},
        {std::make_pair(false, ""), false, false, true},
        {std::make_pair(true, "user_1"), true, true, true},
        {std::make_pair(true, ""), false, false, false},
        {std::make_pair(false, "user_1"), true, false, true},
    };
    for (const Case& c : cases) {
        // Removes the record left by the previous case, so that the case without a saved value
        // really starts from nothing.
        storage.clearAuthState(false);
        if (c.saved) storage.saveAuthState(c.saved->first, c.saved->second);
        const SharedAuthState state = storage.loadAuthState();
        EXPECT_EQ(state.hasUserId(), c.hasUser);
        EXPECT_EQ(storage.hasSignedInUser(), c.hasUser);
        EXPECT_EQ(state.isSignedIn(), c.signedIn);
        EXPECT_EQ(storage.isAuthEnabled(), c.saved && c.saved->first);
        EXPECT_EQ(storage.isAccessAllowed(), c.accessAllowed);
    }
}

}  // namespace
}  // namespace parlendo
