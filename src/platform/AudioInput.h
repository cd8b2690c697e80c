#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace parlendo {

// A stream format: frames per second and channels per frame. A rate of 0 or no channels means
// the device could not tell.
struct AudioFormat {
    double sampleRate = 0.0;
    int channelCount = 0;

    bool operator==(const AudioFormat&) const = default;
};

// One buffer of captured 32-bit float frames, deinterleaved: channels[c][i] is frame i of channel
// c. channels is null when the buffer carries no float data. Valid only during the tap call.
struct AudioBuffer {
    const float* const* channels = nullptr;
    int channelCount = 0;
    std::size_t frameCount = 0;
};

// Receives every captured buffer, on the audio thread.
using AudioTap = std::function<void(const AudioBuffer&)>;

// Why a stream did not start; what() is readable by a user.
class AudioInputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One recording's connection to the microphone. Made fresh for every recording; destroying it
// stops it first, so once the destructor has returned the tap is never called again.
class AudioInputStream {
  public:
    virtual ~AudioInputStream() = default;

    // The microphone's own format.
    virtual AudioFormat inputFormat() const = 0;
    // Where buffers go once started. framesPerBuffer is a request; buffers may have any size.
    virtual void installTap(AudioFormat format, std::size_t framesPerBuffer, AudioTap tap) = 0;
    // Forgets the tap (and releases what it holds). Only while stopped.
    virtual void removeTap() noexcept = 0;
    // Opens the device for the installed tap without delivering anything yet, so that a caller
    // learns whether the microphone can be had; throws AudioInputError. No effect once open.
    virtual void open() = 0;
    // Starts delivering buffers to the tap, opening the device first when it is not open yet;
    // throws AudioInputError.
    virtual void start() = 0;
    // Stops delivery; when it returns no tap call is running or will run. No effect when stopped.
    virtual void stop() noexcept = 0;
};

// The microphone: a source of input streams.
class AudioInput {
  public:
    virtual ~AudioInput() = default;
    virtual std::unique_ptr<AudioInputStream> makeStream() = 0;
};

}  // namespace parlendo
