#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "pipeline/AudioCaptureService.h"
#include "platform/AudioInput.h"

namespace parlendo {

// Turns the microphone's buffers into 16 kHz mono samples and keeps them, up to a maximum.
// Shared between the capture service and the audio thread; every state access is under one
// short-held lock, and the conversion and the chunk handler run outside it.
class RealtimeAudioSampleCollector {
  public:
    // Output rates this close to the target are copied unconverted.
    static constexpr double kCopyWindowLow = 0.99;
    static constexpr double kCopyWindowHigh = 1.01;

    struct State {
        bool captureEnabled = false;
        SampleStore samples;
        double resampleRatio = 1.0;  // output samples per input frame
        std::int64_t maxSamples = 0;
        bool didHitMaxDuration = false;
        // Shared so that taking it for a buffer never allocates.
        std::shared_ptr<const AudioChunkHandler> chunkHandler;

        // Appends what fits of chunk and returns that part of it (a prefix, possibly empty).
        std::span<const float> append(std::span<const float> chunk);
    };

    struct FinishedCapture {
        SampleStore samples;
        bool didHitMaxDuration = false;
    };

    // Stops taking buffers and forgets the samples and the maximum flag.
    void reset();
    // The conversion ratio for inputSampleRate (1.0 when it is not above 0) and the maximum.
    void configure(double inputSampleRate, std::int64_t maxSamples);
    // Starts taking buffers into an empty store with room for the maximum, whose pages become
    // resident only as samples arrive: the store never grows, so a recording never holds two
    // copies of itself, and the audio thread never copies it.
    void beginCapture();
    // Stops taking buffers and hands over the samples; the store goes on empty.
    FinishedCapture finishCapture();
    // Forgets the samples and the maximum flag; capture goes on if it was on.
    void clearSamples();
    void setChunkHandler(AudioChunkHandler handler);
    // One buffer from the audio thread: channel 0 converted to 16 kHz, appended up to the
    // maximum, and the accepted part passed to the handler.
    void collect(const AudioBuffer& buffer);

  private:
    std::mutex mutex_;
    State state_;
};

// How many samples frameCount frames make at ratio before any limit. A double: from a tiny input
// rate the count fits no integer type; a count that is not a number is 0.
double convertedCount(std::size_t frameCount, double ratio);

// Channel 0 of frames converted by ratio output samples per frame, at most limit of them: a copy
// when the ratio is within the copy window, else linear interpolation between neighbouring frames
// with every buffer starting afresh at position 0.
std::vector<float> convertToTargetRate(std::span<const float> frames, double ratio, std::int64_t limit);

}  // namespace parlendo
