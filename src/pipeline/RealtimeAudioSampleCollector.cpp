/*
 * Converts each incoming microphone buffer to the target rate and appends it to a bounded sample
 * store. configure must come before beginCapture, which reserves by the configured maximum;
 * finishCapture then moves the samples out. collect copies the settings under the lock, converts
 * without it, and locks again to append, so the capture state can change in between and append
 * checks it afresh. The part that was accepted goes on to the chunk handler.
 */
#include "pipeline/RealtimeAudioSampleCollector.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace parlendo {

std::span<const float> RealtimeAudioSampleCollector::State::append(std::span<const float> chunk) {
    if (!captureEnabled) return {};
    const std::int64_t room = maxSamples - static_cast<std::int64_t>(samples.size());
    if (room <= 0) {
        didHitMaxDuration = true;
        return {};
    }
    // With a maximum of 100 and 90 samples stored, a chunk of 10 fits and leaves the flag off
    // until the next chunk finds no room; a chunk of 15 is cut to its first 10 and sets the flag
    // at once.
    const bool fits = room >= static_cast<std::int64_t>(chunk.size());
    const auto accepted = fits ? chunk : chunk.first(static_cast<std::size_t>(room));
    samples.insert(samples.end(), accepted.begin(), accepted.end());
    if (!fits) didHitMaxDuration = true;
    return accepted;
}

void RealtimeAudioSampleCollector::reset() {
    std::lock_guard lock(mutex_);
    state_.captureEnabled = false;
    state_.samples.clear();  // keeps the capacity
    state_.didHitMaxDuration = false;
}

void RealtimeAudioSampleCollector::configure(double inputSampleRate, std::int64_t maxSamples) {
    std::lock_guard lock(mutex_);
    state_.resampleRatio =
        inputSampleRate > 0.0 ? AudioCaptureService::kTargetSampleRate / inputSampleRate : 1.0;
    state_.maxSamples = maxSamples;
}

void RealtimeAudioSampleCollector::beginCapture() {
    std::lock_guard lock(mutex_);
    state_.samples.clear();  // keeps the capacity
    state_.samples.reserve(static_cast<std::size_t>(std::max<std::int64_t>(state_.maxSamples, 0)));
    state_.captureEnabled = true;
    state_.didHitMaxDuration = false;
}

RealtimeAudioSampleCollector::FinishedCapture RealtimeAudioSampleCollector::finishCapture() {
    std::lock_guard lock(mutex_);
    state_.captureEnabled = false;
    FinishedCapture finished{std::exchange(state_.samples, {}), state_.didHitMaxDuration};
    state_.didHitMaxDuration = false;
    return finished;
}

void RealtimeAudioSampleCollector::clearSamples() {
    std::lock_guard lock(mutex_);
    state_.samples.clear();  // keeps the capacity
    state_.didHitMaxDuration = false;
}

void RealtimeAudioSampleCollector::setChunkHandler(AudioChunkHandler handler) {
    // An empty handler leaves this null, which removes the current one. A collect already under
    // way holds its own reference and may still call the old handler after this returns.
    std::shared_ptr<const AudioChunkHandler> replacement;
    if (handler) replacement = std::make_shared<const AudioChunkHandler>(std::move(handler));
    {
        std::lock_guard lock(mutex_);
        std::swap(state_.chunkHandler, replacement);
    }
    // The previous handler is released here, outside the lock.
}

void RealtimeAudioSampleCollector::collect(const AudioBuffer& buffer) {
    bool enabled = false;
    double ratio = 1.0;
    std::int64_t room = 0;
    std::shared_ptr<const AudioChunkHandler> handler;
    {
        std::lock_guard lock(mutex_);
        enabled = state_.captureEnabled;
        ratio = state_.resampleRatio;
        handler = state_.chunkHandler;
        room = state_.maxSamples - static_cast<std::int64_t>(state_.samples.size());
    }
    if (!enabled) return;
    if (room <= 0) {
        std::lock_guard lock(mutex_);
        state_.didHitMaxDuration = true;
        return;
    }
    if (buffer.channels == nullptr || buffer.channelCount < 1 || buffer.channels[0] == nullptr ||
        buffer.frameCount == 0) {
        return;
    }
    const std::vector<float> chunk =
        convertToTargetRate(std::span<const float>(buffer.channels[0], buffer.frameCount), ratio, room);
    if (chunk.empty()) return;
    // The conversion already left out what did not fit, so append sees no overlong chunk: the
    // buffer was cut here, and the recording has reached the maximum.
    const bool cut = convertedCount(buffer.frameCount, ratio) > static_cast<double>(room);

    std::span<const float> accepted;
    {
        std::lock_guard lock(mutex_);
        accepted = state_.append(chunk);
        // An empty result here means capture was switched off or the room used up since the first
        // lock, so a capture that has just finished does not get the flag set again.
        if (cut && !accepted.empty()) state_.didHitMaxDuration = true;
    }
    // accepted points into the local chunk, not the shared store, so it stays valid here without
    // the lock.
    if (handler && *handler && !accepted.empty()) (*handler)(accepted);
}

namespace {

bool inCopyWindow(double ratio) {
    return ratio >= RealtimeAudioSampleCollector::kCopyWindowLow &&
           ratio <= RealtimeAudioSampleCollector::kCopyWindowHigh;
}

}  // namespace

// Inside the copy window the ratio is not applied: at 0.995, 1000 frames count as 1000, matching
// the plain copy in convertToTargetRate.
double convertedCount(std::size_t frameCount, double ratio) {
    if (inCopyWindow(ratio)) return static_cast<double>(frameCount);
    const double count = std::trunc(static_cast<double>(frameCount) * ratio);
    return count > 0.0 ? count : 0.0;
}

std::vector<float> convertToTargetRate(std::span<const float> frames, double ratio, std::int64_t limit) {
    std::vector<float> chunk;
    if (limit <= 0) return chunk;
    const std::size_t frameCount = frames.size();
    const std::size_t maxCount = static_cast<std::size_t>(limit);

    if (inCopyWindow(ratio)) {
        const std::size_t n = std::min(maxCount, frameCount);
        chunk.assign(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(n));
        return chunk;
    }

    const double outputCount = convertedCount(frameCount, ratio);
    if (outputCount == 0.0) return chunk;
    // Compared as doubles first, since casting a count too large for size_t would be undefined.
    const std::size_t n =
        outputCount < static_cast<double>(maxCount) ? static_cast<std::size_t>(outputCount) : maxCount;
    chunk.reserve(n);

    const float* x = frames.data();
    // Cannot wrap below zero: an empty input has an output count of 0 and has returned above.
    const std::size_t last = frameCount - 1;
    for (std::size_t i = 0; i < n; ++i) {
        // From 44100 Hz to 16000 Hz the ratio is about 0.3628, so output 1 sits at position 2.756
        // and blends about 0.244 of frame 2 with 0.756 of frame 3.
        const double position = static_cast<double>(i) / ratio;
        // position < frameCount for every i below the output count; the clamp keeps rounding at
        // the very edge from reading past the buffer.
        const std::size_t index = std::min(static_cast<std::size_t>(position), last);
        if (index < last) {
            const double fraction = position - static_cast<double>(index);
            chunk.push_back(static_cast<float>(1.0 - fraction) * x[index] +
                            static_cast<float>(fraction) * x[index + 1]);
        } else {
            chunk.push_back(x[index]);
        }
    }
    return chunk;
}

}  // namespace parlendo
