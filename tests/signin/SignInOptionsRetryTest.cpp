#include <gtest/gtest.h>

#include "SigninFixture.h"
#include "signin/SignInSheet.h"
#include "signin/SignedOutPanel.h"

namespace parlendo {
namespace {

// The sign-in sheet opened while the sign-in service is down, on a port where it comes up later.
class SignInOptionsRetryTest : public StandinClientTest {
  protected:
    // A port the service had a moment ago: nothing answers on it now.
    static std::uint16_t formerPort() { return standin::StandinServer(standin::Mode::scripted).port(); }

    ~SignInOptionsRetryTest() override {
        sheet.reset();
        runner.shutdown();
        main.runPending();
    }

    void open() {
        sheet = std::make_unique<SignInSheet>(
            SignInSheet::Dependencies{{offline, withKey, parts.storage, refresher, runner, main, clock},
                                      parts.notifications,
                                      *gate},
            [this] { ++closings; });
        sheet->appear();
    }
    SignedOutPanel panel() { return SignedOutPanel::of(*sheet->account()); }
    SignInOptionsReach reach() { return sheet->account()->state().get().signInOptionsReach; }
    // Runs the first fetch to its failure.
    bool firstFetchFails() {
        return main.pumpUntil([&] { return reach() == SignInOptionsReach::unreachable; });
    }
    // Runs the fetch on its way to its end.
    bool fetchEnds() {
        return main.pumpUntil([&] { return reach() != SignInOptionsReach::retrying; });
    }
    // Whether a fetch starts exactly when the delay is over, not a moment before.
    bool retriesAfter(std::chrono::milliseconds delay) {
        main.advanceBy(delay - std::chrono::milliseconds(1));
        if (reach() != SignInOptionsReach::unreachable) return false;
        main.advanceBy(std::chrono::milliseconds(1));
        return reach() == SignInOptionsReach::retrying;
    }

    const std::uint16_t port = formerPort();
    // The client the gate configures for that port.
    ClerkClient offline{transport, secrets, opener, main, clock};
    StorageParts parts{clock};
    FakeRefresher refresher{main};
    TaskRunner runner;
    const AppInfo withKey{
        PropertyDictionary{{"ClerkPublishableKey", publishableKeyForHost("127.0.0.1:" + std::to_string(port))}}};
    std::shared_ptr<AppAuthenticationGate> gate =
        std::make_shared<AppAuthenticationGate>(offline, withKey, parts.storage, refresher, runner, main);
    std::unique_ptr<SignInSheet> sheet;
    int closings = 0;
};

TEST_F(SignInOptionsRetryTest, SaysTheServiceIsUnreachableAndTriesAgainLaterAndLaterUntilItAnswers) {
    open();
    EXPECT_TRUE(panel().showsLoadingRow);
    ASSERT_TRUE(firstFetchFails());
    SignedOutPanel down = panel();
    EXPECT_EQ(reach(), SignInOptionsReach::unreachable);
    EXPECT_FALSE(down.showsLoadingRow);
    EXPECT_TRUE(down.showsUnreachableRow);
    EXPECT_TRUE(down.tryAgainEnabled);
    EXPECT_TRUE(down.showsEmailBlock);  // the form stays usable meanwhile

    // Each failure waits twice as long before the next fetch; Try Again is off while one runs.
    EXPECT_TRUE(retriesAfter(SignInSheet::kFirstRetryDelay));
    EXPECT_TRUE(panel().showsUnreachableRow);
    EXPECT_FALSE(panel().tryAgainEnabled);
    ASSERT_TRUE(fetchEnds());
    EXPECT_TRUE(retriesAfter(2 * SignInSheet::kFirstRetryDelay));
    ASSERT_TRUE(fetchEnds());

    // The service comes up: Try Again fetches at once, and nothing is fetched after.
    standin::StandinServer service(standin::Mode::scripted, port);
    sheet->account()->tryAgainLoadingSignInOptions();
    EXPECT_EQ(reach(), SignInOptionsReach::retrying);
    ASSERT_TRUE(fetchEnds());
    EXPECT_EQ(reach(), SignInOptionsReach::fine);
    EXPECT_TRUE(gate->clerkLoaded());
    const SignedOutPanel up = panel();
    EXPECT_FALSE(up.showsUnreachableRow);
    EXPECT_FALSE(up.showsLoadingRow);
    main.advanceBy(SignInSheet::kLongestRetryDelay);
    EXPECT_EQ(service.requests().size(), 2u);  // the environment and the client, once each
}

TEST_F(SignInOptionsRetryTest, AClosedSheetFetchesNoMore) {
    open();
    EXPECT_TRUE(panel().showsLoadingRow);
    ASSERT_TRUE(firstFetchFails());
    sheet->close();
    EXPECT_EQ(closings, 1);
    for (int minute = 0; minute < 5; ++minute) {
        main.advanceBy(SignInSheet::kLongestRetryDelay);
        EXPECT_EQ(reach(), SignInOptionsReach::unreachable);
    }
    EXPECT_EQ(main.pendingCount(), 0u);
}

}  // namespace
}  // namespace parlendo
