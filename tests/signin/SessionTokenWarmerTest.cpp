#include "signin/SessionTokenWarmer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "support/Base64.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;

// A session whose tokens live a minute, cached as the sign-in client caches them.
class MinuteTokens final : public SessionTokenProvider {
  public:
    explicit MinuteTokens(const FakeClock& clock) : clock_(clock) {}

    std::optional<std::string> sessionToken(const SessionTokenOptions& options) override {
        if (failing) throw std::runtime_error("The service is out of reach.");
        if (!signedIn) return std::nullopt;
        const double now = clock_.now().unixSeconds();
        if (expiresAt - now <= options.expirationBufferSeconds) {
            expiresAt = now + 60;
            fetchedAt.push_back(now - FakeClock::kInitialNow.unixSeconds());
        }
        const std::string claims = R"({"exp":)" + std::to_string(static_cast<long long>(expiresAt)) + "}";
        return "eyJhbGciOiJSUzI1NiJ9." +
               base64Encode(reinterpret_cast<const std::uint8_t*>(claims.data()), claims.size()) + ".c2ln";
    }

    // What the stop asks: a token with more than 10 s left, fetched when there is none.
    bool stopWouldWait() {
        const std::size_t before = fetchedAt.size();
        sessionToken({});
        return fetchedAt.size() != before;
    }

    bool signedIn = true;
    bool failing = false;
    double expiresAt = 0;
    std::vector<double> fetchedAt;  // seconds since the test began

  private:
    const FakeClock& clock_;
};

class SessionTokenWarmerTest : public ::testing::Test {
  protected:
    // Moves the clock and the main thread's virtual time together.
    void advance(std::chrono::seconds seconds) {
        for (auto left = seconds; left > 0s; left -= 1s) {
            clock.advance(1);
            main.advanceBy(1s);
        }
    }

    FakeClock clock;
    ManualMainExecutor main;
    MinuteTokens tokens{clock};
    Published<bool> isRecording{false};
    SessionTokenWarmer warmer{tokens, isRecording, main, [](std::function<void()> job) { job(); }, clock};
};

TEST_F(SessionTokenWarmerTest, ARecordingKeepsTheTokenFreshForItsStopAndTheIdleProgramAsksNothing) {
    advance(600s);
    EXPECT_TRUE(tokens.fetchedAt.empty());

    // A press a minute after the last token: renewed a second in, so a short dictation's stop finds one.
    isRecording = true;
    advance(1s);
    EXPECT_EQ(tokens.fetchedAt, (std::vector<double>{601}));
    advance(20s);
    EXPECT_FALSE(tokens.stopWouldWait());

    // A long one: each token is renewed 15 s before its expiry, so no stop ever waits.
    for (int minute = 0; minute < 5; ++minute) {
        advance(30s);
        EXPECT_FALSE(tokens.stopWouldWait()) << "minute " << minute;
    }
    EXPECT_EQ(tokens.fetchedAt[1], 646);
    isRecording = false;
    const std::size_t fetched = tokens.fetchedAt.size();
    advance(300s);
    EXPECT_EQ(tokens.fetchedAt.size(), fetched);
}

TEST_F(SessionTokenWarmerTest, AFreshTokenIsKeptAndRenewedOnlyWhenItsTimeComes) {
    tokens.sessionToken({});  // the last dictation's stop
    advance(10s);
    isRecording = true;
    advance(1s);
    EXPECT_EQ(tokens.fetchedAt, (std::vector<double>{0}));
    advance(33s);
    EXPECT_EQ(tokens.fetchedAt, (std::vector<double>{0}));
    advance(1s);
    EXPECT_EQ(tokens.fetchedAt, (std::vector<double>{0, 45}));

    // The next recording plans from the token it finds.
    isRecording = false;
    isRecording = true;
    advance(45s);
    EXPECT_EQ(tokens.fetchedAt, (std::vector<double>{0, 45, 90}));
}

TEST_F(SessionTokenWarmerTest, WithoutASessionOrAServiceNothingIsPlannedAndTheStopIsLeftToAsk) {
    for (const bool signedOut : {true, false}) {
        tokens.signedIn = !signedOut;
        tokens.failing = !signedOut;
        isRecording = true;
        advance(1s);
        isRecording = false;
        EXPECT_EQ(main.pendingCount(), 0u);
    }
    EXPECT_TRUE(tokens.fetchedAt.empty());
}

}  // namespace
}  // namespace parlendo
