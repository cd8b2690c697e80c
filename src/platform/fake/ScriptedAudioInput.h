#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioInput.h"

namespace parlendo {

// A microphone driven by the test: it reports a chosen format, can refuse to start, and hands
// the running stream's tap whatever buffers the test delivers, on the test's thread. Like a real
// stream, stop() waits for a delivery in progress.
class ScriptedAudioInput final : public AudioInput {
  public:
    ScriptedAudioInput();

    // The format that streams made from now on report; 16 kHz mono until set.
    void setInputFormat(AudioFormat format);
    // The next open (or start of a stream not yet open) throws AudioInputError with this description.
    void failNextOpen(std::string description);
    // The next start throws AudioInputError with this description.
    void failNextStart(std::string description);

    std::unique_ptr<AudioInputStream> makeStream() override;

    // Delivers one buffer of per-channel frames to the running stream's tap; false when no
    // stream is running or it has no tap.
    bool deliver(const std::vector<std::vector<float>>& channels);
    bool deliverMono(const std::vector<float>& frames) { return deliver({frames}); }
    // Delivers a raw buffer, for buffers without float data.
    bool deliver(const AudioBuffer& buffer);

    int streamsMade() const;
    // Streams made and not yet destroyed.
    int liveStreams() const;
    bool isRunning() const;
    // Waits until a stream runs, at most timeout; whether one does.
    bool waitUntilRunning(std::chrono::milliseconds timeout) const;
    // Whether the current stream has been opened (and not stopped since).
    bool isOpen() const;
    bool hasTap() const;
    // The format and buffer size of the current stream's tap.
    std::optional<AudioFormat> tapFormat() const;
    std::size_t requestedFramesPerBuffer() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace parlendo
