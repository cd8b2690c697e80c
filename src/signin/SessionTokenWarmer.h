#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "services/SessionTokenProvider.h"
#include "support/Clock.h"
#include "support/Executor.h"
#include "support/Published.h"

namespace parlendo {

// Keeps the session token fresh while a recording is under way. A stop needs a token to start
// its dictation session, and a token lives a minute: after any pause longer than that, the stop
// would first wait for the sign-in service. So a second into a recording a token that would go
// stale within the lead is renewed, and while the recording lasts each token is renewed the lead
// before it would.
// Nothing is asked while no recording runs; a failure is left to the stop, which asks again.
class SessionTokenWarmer {
  public:
    // Staleness as the stop sees it: a token expiring within this is renewed first.
    static constexpr double kStopBufferSeconds = 10.0;
    // How long before that a renewal starts, for the service's answer to arrive in time.
    static constexpr double kLeadSeconds = 5.0;
    // The press's first moment belongs to the microphone: the first look comes this much later.
    static constexpr std::chrono::milliseconds kAfterPress{1000};

    // Runs a job off the main thread: asking the sign-in client may block.
    using Background = std::function<void(std::function<void()>)>;

    // isRecording changes on the main thread.
    SessionTokenWarmer(SessionTokenProvider& tokens, Published<bool>& isRecording, MainExecutor& main,
                       Background background, const Clock& clock);
    SessionTokenWarmer(const SessionTokenWarmer&) = delete;
    SessionTokenWarmer& operator=(const SessionTokenWarmer&) = delete;

  private:
    struct State {
        SessionTokenProvider& tokens;
        MainExecutor& main;
        Background background;
        const Clock& clock;
        // Main thread: the recording under way, counted; 0 while none runs.
        std::uint64_t recording = 0;
        std::uint64_t recordings = 0;
    };

    static void renew(const std::weak_ptr<State>& weak, std::uint64_t recording);
    static void scheduleAfter(const std::weak_ptr<State>& weak, std::uint64_t recording, double expiry);

    std::shared_ptr<State> state_;
    Published<bool>::Subscription subscription_;
};

}  // namespace parlendo
