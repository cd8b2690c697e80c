#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/PipelineLog.h"
#include "diagnostics/PipelineLogContext.h"
#include "platform/AudioInput.h"
#include "support/Error.h"
#include "support/MappedAllocator.h"

namespace parlendo {

class RealtimeAudioSampleCollector;

class AudioCaptureError : public Error {
  public:
    // In case order; the order gives the error code.
    enum class Kind { audioSessionFailed, engineStartFailed, notAuthorized, alreadyRecording, notRecording };

    static AudioCaptureError audioSessionFailed(std::string reason);
    static AudioCaptureError engineStartFailed(std::string reason);
    static AudioCaptureError notAuthorized();
    static AudioCaptureError alreadyRecording();
    static AudioCaptureError notRecording();

    Kind kind() const noexcept { return kind_; }
    // The reason of audioSessionFailed and engineStartFailed; empty for the other kinds.
    const std::string& reason() const noexcept { return reason_; }

  private:
    AudioCaptureError(Kind kind, std::string reason, std::string description);
    Kind kind_;
    std::string reason_;
};

// The samples of a recording: 16 kHz mono floats, in a store of their own that costs only what it
// holds and returns all of it to the system when dropped, whatever the process did before.
using SampleStore = std::vector<float, MappedAllocator<float>>;
// Shared rather than copied, since a recording at the limit is 115 MB; never null.
using CapturedSamples = std::shared_ptr<const SampleStore>;

// Receives each accepted chunk of 16 kHz samples on the audio thread, outside every lock. The
// span is valid only during the call; it is never empty.
using AudioChunkHandler = std::function<void(std::span<const float>)>;

// Records the microphone for one dictation at a time and hands out its samples converted to
// 16 kHz mono, at most 1800 s of them. Thread-safe: open, start, stop, cancel and clear run one
// at a time. The audio thread touches only the collector, which the stream's tap shares.
class AudioCaptureService {
  public:
    static constexpr double kTargetSampleRate = 16000.0;
    static constexpr double kMaxCapturedSeconds = 1800.0;
    static constexpr std::int64_t kMaxSamples = 28'800'000;
    static constexpr std::size_t kTapBufferFrames = 1024;
    // Used when the microphone reports no rate or no channels.
    static constexpr AudioFormat kFallbackFormat{48000.0, 1};

    // bundleIdentifier: the application's, for the "isKeyboardExtension" log field.
    AudioCaptureService(AudioInput& input, PipelineLog& log, std::optional<std::string> bundleIdentifier);
    // Stops a running stream before the collector can go away.
    ~AudioCaptureService();
    AudioCaptureService(const AudioCaptureService&) = delete;
    AudioCaptureService& operator=(const AudioCaptureService&) = delete;

    bool isRecording() const;
    // The samples taken by the last stop, until the next start, cancel or clear.
    CapturedSamples recordedSamples() const;
    // recordedSamples in seconds.
    double capturedDuration() const;

    void setLogContext(std::optional<PipelineLogContext> context);
    // Installs the handler of accepted chunks, or removes it when given an empty function.
    void setChunkHandler(AudioChunkHandler handler);

    // Opens the microphone for the next start, which then only has to start it: asking whether
    // the microphone can be had is opening it. False when it cannot be opened; true, touching
    // nothing, while recording (the start then refuses). Logs nothing.
    bool openInput() noexcept;
    // Starts the stream openInput opened, or opens one. Throws AudioCaptureError:
    // alreadyRecording, audioSessionFailed, engineStartFailed.
    void startRecording();
    // Ends the recording and returns its samples; empty when nothing was recording.
    CapturedSamples stopRecording() noexcept;
    // Ends the recording and discards its samples; nothing happens when nothing was recording.
    void cancelRecording() noexcept;
    // Empties what was collected so far and the last stop's samples; a running capture goes on.
    void clearCapturedSamples() noexcept;
    // Lets go of the last stop's samples if they are still these, once they have been delivered:
    // a long recording's memory goes back to the system then, not at the next start.
    void releaseSamples(const CapturedSamples& delivered) noexcept;

  private:
    void installTapLocked(AudioFormat format);
    void tearDownStreamLocked() noexcept;

    AudioInput& input_;
    PipelineLog& log_;
    const std::optional<std::string> bundleIdentifier_;
    const std::shared_ptr<RealtimeAudioSampleCollector> collector_;

    mutable std::mutex mutex_;  // held for the whole of every operation
    std::unique_ptr<AudioInputStream> stream_;
    bool streamOpened_ = false;  // stream_ was opened by openInput and is not started yet
    // Releases the last recording's stopped stream. Closing a sound-server connection takes
    // milliseconds that the stop's upload need not wait for; the next recording, a cancel and the
    // destructor wait for it, so a stream is always closed before the next one opens.
    std::jthread closing_;
    bool isKeyboardExtension_ = false;
    bool isRecording_ = false;
    std::optional<PipelineLogContext> logContext_;
    CapturedSamples capturedSamples_;
};

}  // namespace parlendo
