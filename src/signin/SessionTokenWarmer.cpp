/*
 * Runs a loop that hops between the main thread and a worker: a timer leads to renew, renew asks
 * for a token in the background, and the token's expiry goes back to the main thread, where
 * scheduleAfter sets the next timer. Each hop carries a weak pointer to the shared state and the
 * number of the recording it serves. The loop therefore ends by itself once the recording stops,
 * another begins or the warmer is destroyed.
 */
#include "signin/SessionTokenWarmer.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "signin/FrontendApiJson.h"

namespace parlendo {

SessionTokenWarmer::SessionTokenWarmer(SessionTokenProvider& tokens, Published<bool>& isRecording,
                                       MainExecutor& main, Background background, const Clock& clock)
    : state_(std::make_shared<State>(State{tokens, main, std::move(background), clock})) {
    subscription_ = isRecording.subscribe([weak = std::weak_ptr<State>(state_)](bool recording) {
        const auto state = weak.lock();
        if (!state) return;
        // Each recording gets a number of its own, from 1 up. If recording 1 stops and recording 2
        // starts within the second, the first timer finds 2 instead of 1 and does nothing, so two
        // loops never run side by side.
        state->recording = recording ? ++state->recordings : 0;
        if (!recording) return;
        state->main.postAfter(kAfterPress, [weak, id = state->recording] {
            const auto state = weak.lock();
            if (state && state->recording == id) renew(weak, id);
        });
    });
}

// Main thread: asks for a token on a worker, then plans the next renewal from its expiry.
void SessionTokenWarmer::renew(const std::weak_ptr<State>& weak, std::uint64_t recording) {
    const auto state = weak.lock();
    if (!state) return;
    state->background([weak, recording] {
        const auto state = weak.lock();
        if (!state) return;
        std::optional<double> expiry;
        try {
            // The buffer is 10 + 5 = 15 seconds, wider than the stop's own 10, so a token is
            // replaced before the stop would find it stale.
            const SessionTokenOptions options{.tokenTemplate = std::nullopt,
                                              .expirationBufferSeconds = kStopBufferSeconds + kLeadSeconds,
                                              .skipCache = false};
            if (const std::optional<std::string> token = state->tokens.sessionToken(options)) {
                expiry = frontend_api::jwtExpiry(*token);
            }
        } catch (...) {
            // Out of reach or refused: the stop asks again and reports what it meets.
        }
        // The recording number is compared on the main thread, not here, because only that thread
        // touches it. Without an expiry nothing is posted, which ends the loop for this recording.
        if (expiry) state->main.post([weak, recording, at = *expiry] { scheduleAfter(weak, recording, at); });
    });
}

void SessionTokenWarmer::scheduleAfter(const std::weak_ptr<State>& weak, std::uint64_t recording, double expiry) {
    const auto state = weak.lock();
    if (!state || state->recording != recording) return;
    // A token with 60 seconds left is renewed in 60 - 10 - 5 = 45 seconds; one with 12 left gives
    // -3, which the next step raises to 1.
    const double renewIn = expiry - state->clock.now().unixSeconds() - kStopBufferSeconds - kLeadSeconds;
    // At least a second apart, whatever the token says of itself.
    const auto delay = std::chrono::milliseconds(static_cast<long long>(std::max(renewIn, 1.0) * 1000));
    state->main.postAfter(delay, [weak, recording] {
        const auto state = weak.lock();
        if (state && state->recording == recording) renew(weak, recording);
    });
}

}  // namespace parlendo
