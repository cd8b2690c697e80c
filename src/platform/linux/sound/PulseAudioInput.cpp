#include "platform/linux/sound/PulseAudioInput.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/sound/PulseAudioConnection.h"

namespace parlendo {
namespace {

constexpr const char* kClientName = "Parlendo";

class PulseAudioStream final : public AudioInputStream {
  public:
    PulseAudioStream() {
        try {
            connection_.emplace(kClientName);
            source_ = connection_->defaultSource();
            if (!source_ || source_->format.channelCount <= 0) unavailable_ = "No audio input device";
        } catch (const AudioInputError& error) {
            unavailable_ = error.what();
        }
    }

    ~PulseAudioStream() override { stop(); }

    AudioFormat inputFormat() const override { return source_ ? source_->format : AudioFormat{}; }

    void installTap(AudioFormat format, std::size_t framesPerBuffer, AudioTap tap) override {
        tapFormat_ = format;
        framesPerBuffer_ = framesPerBuffer;
        tap_ = std::move(tap);
    }

    void removeTap() noexcept override { tap_ = nullptr; }

    // The connection made with the stream is its opening: the server opens the device itself
    // when a record stream connects, which is the start.
    void open() override {
        if (!unavailable_.empty()) throw AudioInputError(unavailable_);
    }

    void start() override {
        open();
        if (stream_ != nullptr) return;
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(tapFormat_.sampleRate),
                                  static_cast<std::uint8_t>(tapFormat_.channelCount)};
        if (!pa_sample_spec_valid(&spec)) throw AudioInputError("Unsupported audio format");
        channels_.assign(spec.channels, {});
        channelPointers_.assign(spec.channels, nullptr);

        PulseAudioConnection::Loop& loop = connection_->loop();
        std::unique_lock lock(loop);
        pa_stream* stream = pa_stream_new(connection_->context(), "Dictation", &spec, nullptr);
        if (stream == nullptr) throw AudioInputError(connection_->lastError());
        pa_stream_set_state_callback(stream, &PulseAudioStream::stateChanged, &loop);
        pa_stream_set_read_callback(stream, &PulseAudioStream::readable, this);
        // Buffers of the size asked for: the server then records in steps that small from the start.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(framesPerBuffer_ * pa_frame_size(&spec));
        attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
        std::string failure;
        if (pa_stream_connect_record(stream, source_->name.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            failure = connection_->lastError();
        } else {
            while (true) {
                const pa_stream_state_t state = pa_stream_get_state(stream);
                if (state == PA_STREAM_READY) break;
                if (!PA_STREAM_IS_GOOD(state) || !loop.wait()) {
                    failure = connection_->lastError();
                    break;
                }
            }
        }
        if (failure.empty()) {
            try {
                loop.runEvents();
            } catch (const AudioInputError& error) {
                failure = error.what();
            }
        }
        if (!failure.empty()) {
            release(stream);
            throw AudioInputError(failure);
        }
        stream_ = stream;
    }

    void stop() noexcept override {
        if (stream_ == nullptr) return;
        // Callbacks run with the loop's lock held: once it is ours, none is running or will run.
        std::unique_lock lock(connection_->loop());
        release(stream_);
        stream_ = nullptr;
    }

  private:
    static void stateChanged(pa_stream*, void* loop) { static_cast<PulseAudioConnection::Loop*>(loop)->signal(); }

    static void release(pa_stream* stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }

    // With the connection's lock held: on its event thread, or on the starting thread while it
    // waits for the stream to run.
    static void readable(pa_stream* stream, std::size_t, void* userData) {
        auto* self = static_cast<PulseAudioStream*>(userData);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            // Without data the fragment is a hole: nothing was recorded for it.
            if (data != nullptr) self->deliver(static_cast<const float*>(data), bytes);
            pa_stream_drop(stream);
        }
    }

    void deliver(const float* interleaved, std::size_t bytes) {
        const std::size_t channelCount = channels_.size();
        const std::size_t frames = bytes / (sizeof(float) * channelCount);
        if (frames == 0 || !tap_) return;
        for (std::size_t c = 0; c < channelCount; ++c) {
            std::vector<float>& channel = channels_[c];
            channel.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) channel[i] = interleaved[i * channelCount + c];
            channelPointers_[c] = channel.data();
        }
        // Nothing may unwind into the server library's thread; a failing buffer is dropped.
        try {
            tap_(AudioBuffer{channelPointers_.data(), static_cast<int>(channelCount), frames});
        } catch (...) {
        }
    }

    std::optional<PulseAudioConnection> connection_;
    std::optional<PulseAudioConnection::Source> source_;
    std::string unavailable_;  // why the stream cannot start, when it cannot
    AudioFormat tapFormat_;
    std::size_t framesPerBuffer_ = 0;
    AudioTap tap_;  // read by the connection's events; changed only while stopped
    // The current buffer, deinterleaved; touched only by the connection's events while started.
    std::vector<std::vector<float>> channels_;
    std::vector<const float*> channelPointers_;
    pa_stream* stream_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioInputStream> PulseAudioInput::makeStream() { return std::make_unique<PulseAudioStream>(); }

}  // namespace parlendo
