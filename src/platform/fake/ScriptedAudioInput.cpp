/*
 * Stands in for a microphone and its streams, so that a test can play the audio thread. The input
 * and the streams it makes share one Shared block, which stays alive as long as either side holds
 * it, and its mutex guards the streams' state too. A test scripts the format or a failure, the
 * code under test makes a stream, installs a tap and starts it, and deliver() then calls that tap
 * on the test's thread. Queries and deliveries concern only the current stream, the one made last.
 */
#include "platform/fake/ScriptedAudioInput.h"

#include <algorithm>
#include <condition_variable>
#include <utility>

namespace parlendo {

class ScriptedAudioStream;

struct ScriptedAudioInput::Shared {
    std::mutex mutex;
    AudioFormat inputFormat{16000.0, 1};
    std::condition_variable changed;
    std::optional<std::string> nextOpenFailure;
    std::optional<std::string> nextStartFailure;
    int streamsMade = 0;
    int liveStreams = 0;
    ScriptedAudioStream* current = nullptr;  // the newest stream still alive
};

class ScriptedAudioStream final : public AudioInputStream {
  public:
    ScriptedAudioStream(std::shared_ptr<ScriptedAudioInput::Shared> shared, AudioFormat format)
        : shared_(std::move(shared)), format_(format) {}

    // The lock is released at the end of the body, before shared_ is destroyed, so the mutex
    // outlives it even when this stream holds the last reference.
    ~ScriptedAudioStream() override {
        std::lock_guard lock(shared_->mutex);
        --shared_->liveStreams;
        // A newer stream that has taken over stays current. If this one was current, there is none
        // until the next makeStream().
        if (shared_->current == this) shared_->current = nullptr;
    }

    AudioFormat inputFormat() const override { return format_; }

    void installTap(AudioFormat format, std::size_t requestedFrames, AudioTap newTap) override {
        std::lock_guard lock(shared_->mutex);
        tapFormat = format;
        framesPerBuffer = requestedFrames;
        tap = std::move(newTap);
    }

    void removeTap() noexcept override {
        // Declared before the lock, so the old tap and whatever it captured are destroyed after
        // the mutex is released.
        AudioTap released;
        std::lock_guard lock(shared_->mutex);
        std::swap(released, tap);
        // framesPerBuffer is kept, so requestedFramesPerBuffer() still gives the last request
        // after the tap is gone.
        tapFormat.reset();
    }

    void open() override {
        std::lock_guard lock(shared_->mutex);
        openLocked();
    }

    void start() override {
        {
            std::lock_guard lock(shared_->mutex);
            // A scripted open failure thrown here leaves the scripted start failure waiting for a
            // later start.
            openLocked();
            // When this throws, the stream stays open but not running.
            throwScripted(shared_->nextStartFailure);
            running = true;
        }
        // Notified after the lock is released, so that a woken waiter can take the mutex at once.
        shared_->changed.notify_all();
    }

    void stop() noexcept override {
        std::lock_guard lock(shared_->mutex);
        running = false;
        opened = false;
    }

    // Guarded by the shared mutex.
    bool opened = false;
    bool running = false;
    std::optional<AudioFormat> tapFormat;
    std::size_t framesPerBuffer = 0;
    AudioTap tap;

  private:
    void openLocked() {
        // Opening twice does nothing, and a failure scripted in between waits for the next real
        // open.
        if (opened) return;
        throwScripted(shared_->nextOpenFailure);
        opened = true;
    }

    static void throwScripted(std::optional<std::string>& failure) {
        if (!failure) return;
        std::string description = std::move(*failure);
        // Cleared in the shared state before throwing, so each scripted failure strikes once and a
        // retry succeeds.
        failure.reset();
        throw AudioInputError(description);
    }

    std::shared_ptr<ScriptedAudioInput::Shared> shared_;
    const AudioFormat format_;
};

ScriptedAudioInput::ScriptedAudioInput() : shared_(std::make_shared<Shared>()) {}

void ScriptedAudioInput::setInputFormat(AudioFormat format) {
    std::lock_guard lock(shared_->mutex);
    shared_->inputFormat = format;
}

void ScriptedAudioInput::failNextOpen(std::string description) {
    std::lock_guard lock(shared_->mutex);
    shared_->nextOpenFailure = std::move(description);
}

void ScriptedAudioInput::failNextStart(std::string description) {
    std::lock_guard lock(shared_->mutex);
    shared_->nextStartFailure = std::move(description);
}

std::unique_ptr<AudioInputStream> ScriptedAudioInput::makeStream() {
    std::lock_guard lock(shared_->mutex);
    auto stream = std::make_unique<ScriptedAudioStream>(shared_, shared_->inputFormat);
    ++shared_->streamsMade;
    // Counted only once the stream exists; its destructor takes this one back.
    ++shared_->liveStreams;
    shared_->current = stream.get();
    return stream;
}

bool ScriptedAudioInput::deliver(const std::vector<std::vector<float>>& channels) {
    std::vector<const float*> pointers;
    std::size_t frameCount = channels.empty() ? 0 : channels.front().size();
    for (const auto& channel : channels) {
        pointers.push_back(channel.data());
        // The shortest channel sets the length, so no channel is read past its end: channels of
        // 480 and 320 samples give 320 frames.
        frameCount = std::min(frameCount, channel.size());
    }
    return deliver(AudioBuffer{pointers.data(), static_cast<int>(pointers.size()), frameCount});
}

// The tap must not call back into its stream's locking methods or into this object: the mutex is
// not recursive.
bool ScriptedAudioInput::deliver(const AudioBuffer& buffer) {
    // Held during the tap call, so that a stop waits for it as it would for the audio thread.
    std::lock_guard lock(shared_->mutex);
    ScriptedAudioStream* stream = shared_->current;
    if (stream == nullptr || !stream->running || !stream->tap) return false;
    stream->tap(buffer);
    return true;
}

int ScriptedAudioInput::streamsMade() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->streamsMade;
}

int ScriptedAudioInput::liveStreams() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->liveStreams;
}

bool ScriptedAudioInput::isRunning() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->current != nullptr && shared_->current->running;
}

bool ScriptedAudioInput::waitUntilRunning(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    // The condition is checked before waiting, so a stream already running returns true at once.
    return shared_->changed.wait_for(
        lock, timeout, [&] { return shared_->current != nullptr && shared_->current->running; });
}

bool ScriptedAudioInput::isOpen() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->current != nullptr && shared_->current->opened;
}

bool ScriptedAudioInput::hasTap() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->current != nullptr && static_cast<bool>(shared_->current->tap);
}

std::optional<AudioFormat> ScriptedAudioInput::tapFormat() const {
    std::lock_guard lock(shared_->mutex);
    if (shared_->current == nullptr) return std::nullopt;
    return shared_->current->tapFormat;
}

std::size_t ScriptedAudioInput::requestedFramesPerBuffer() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->current == nullptr ? 0 : shared_->current->framesPerBuffer;
}

}  // namespace parlendo
