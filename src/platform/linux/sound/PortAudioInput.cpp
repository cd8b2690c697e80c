/*
 * Records from the default input device and hands each buffer to the installed tap on PortAudio's
 * own thread. Making a stream takes a hold on the shared library and looks up the device; a
 * failure there is kept as text, which open() throws later. installTap() has to come before
 * open(), which fixes the format and buffer size, and start() opens the stream itself if need be.
 * stop() closes it again, so the next start opens the device afresh. Opening, starting and closing
 * run under the library's call lock, which the audio callback never takes.
 */
#include "platform/linux/sound/PortAudioInput.h"

#include <portaudio.h>

#include <optional>
#include <string>
#include <utility>

namespace parlendo {

namespace {

class PortAudioStream final : public AudioInputStream {
  public:
    explicit PortAudioStream(std::shared_ptr<PortAudioLibrary> library) : library_(std::move(library)) {
        try {
            hold_.emplace(library_);
        } catch (const AudioInputError& error) {
            unavailable_ = error.what();
            return;
        }
        // Taken only after the hold is made: Hold's constructor locks the same non-recursive
        // mutex, so the other order would wait on itself until the hold's time limit.
        auto lock = library_->lockCalls();
        device_ = PortAudioLibrary::defaultInputDevice();
        if (!device_) unavailable_ = "No audio input device";
    }

    ~PortAudioStream() override { stop(); }

    AudioFormat inputFormat() const override { return device_ ? device_->format : AudioFormat{}; }

    void installTap(AudioFormat format, std::size_t framesPerBuffer, AudioTap tap) override {
        tapFormat_ = format;
        framesPerBuffer_ = framesPerBuffer;
        tap_ = std::move(tap);
    }

    void removeTap() noexcept override { tap_ = nullptr; }

    void open() override {
        if (!unavailable_.empty()) throw AudioInputError(unavailable_);
        if (stream_ != nullptr) return;
        const PaStreamParameters parameters =
            PortAudioLibrary::inputParameters(*device_, tapFormat_.channelCount);

        auto lock = library_->lockCalls();
        PaStream* stream = nullptr;
        const PaError error = Pa_OpenStream(&stream, &parameters, nullptr, tapFormat_.sampleRate,
                                            static_cast<unsigned long>(framesPerBuffer_), paNoFlag,
                                            &PortAudioStream::callback, this);
        if (error != paNoError) throw AudioInputError(PortAudioLibrary::describeError(error));
        stream_ = stream;
    }

    void start() override {
        // Does nothing when the stream is already open. It takes and releases the call lock
        // itself, so it must run before the lock below.
        open();
        if (started_) return;
        auto lock = library_->lockCalls();
        const PaError error = Pa_StartStream(stream_);
        if (error != paNoError) {
            // A stream that fails to start is closed at once, so stop() finds nothing to do and a
            // later start() opens a new one.
            Pa_CloseStream(stream_);
            stream_ = nullptr;
            throw AudioInputError(PortAudioLibrary::describeError(error));
        }
        started_ = true;
    }

    void stop() noexcept override {
        if (stream_ == nullptr) return;
        auto lock = library_->lockCalls();
        // Returns once the callback has finished for good.
        if (started_) Pa_StopStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
        started_ = false;
    }

  private:
    static int callback(const void* input, void*, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* userData) {
        auto* self = static_cast<PortAudioStream*>(userData);
        // With paNonInterleaved the input is an array of pointers, one per channel. Their number
        // is the one open() passed on, so tapFormat_ must not change while the stream is open.
        const AudioBuffer buffer{static_cast<const float* const*>(input), self->tapFormat_.channelCount,
                                 static_cast<std::size_t>(frameCount)};
        // Nothing may unwind into PortAudio's thread; a failing buffer is dropped.
        try {
            if (self->tap_) self->tap_(buffer);
        } catch (...) {
        }
        return paContinue;
    }

    std::shared_ptr<PortAudioLibrary> library_;
    // Declared after library_ and so destroyed before it; the destructor has closed the stream by
    // then, ahead of a possible Pa_Terminate.
    std::optional<PortAudioLibrary::Hold> hold_;
    std::optional<PortAudioLibrary::InputDevice> device_;
    std::string unavailable_;  // why the stream cannot start, when it cannot
    AudioFormat tapFormat_;
    std::size_t framesPerBuffer_ = 0;
    AudioTap tap_;  // read by the audio thread; changed only while stopped
    PaStream* stream_ = nullptr;  // open, and running when started_
    bool started_ = false;
};

}  // namespace

std::unique_ptr<AudioInputStream> PortAudioInput::makeStream() {
    return std::make_unique<PortAudioStream>(library_);
}

}  // namespace parlendo
