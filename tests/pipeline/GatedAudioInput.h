#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/AudioInput.h"

namespace parlendo {

// A microphone whose streams' starts wait at a gate the test opens, so that a test can act while
// a start is still under way. Everything else is the wrapped microphone's.
class GatedAudioInput final : public AudioInput {
  public:
    explicit GatedAudioInput(AudioInput& inner) : inner_(inner) {}

    std::unique_ptr<AudioInputStream> makeStream() override {
        return std::make_unique<Stream>(inner_.makeStream(), gate_);
    }

    void close() {
        std::lock_guard lock(gate_->mutex);
        gate_->open = false;
    }
    void open() {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->open = true;
        }
        gate_->changed.notify_all();
    }
    // Whether a start is waiting at the closed gate.
    bool isStartWaiting() const {
        std::lock_guard lock(gate_->mutex);
        return gate_->waiting > 0;
    }

  private:
    struct Gate {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool open = true;
        int waiting = 0;
    };

    class Stream final : public AudioInputStream {
      public:
        Stream(std::unique_ptr<AudioInputStream> inner, std::shared_ptr<Gate> gate)
            : inner_(std::move(inner)), gate_(std::move(gate)) {}

        AudioFormat inputFormat() const override { return inner_->inputFormat(); }
        void installTap(AudioFormat format, std::size_t framesPerBuffer, AudioTap tap) override {
            inner_->installTap(format, framesPerBuffer, std::move(tap));
        }
        void removeTap() noexcept override { inner_->removeTap(); }
        void open() override { inner_->open(); }
        void start() override {
            {
                std::unique_lock lock(gate_->mutex);
                ++gate_->waiting;
                gate_->changed.wait(lock, [&] { return gate_->open; });
                --gate_->waiting;
            }
            inner_->start();
        }
        void stop() noexcept override { inner_->stop(); }

      private:
        std::unique_ptr<AudioInputStream> inner_;
        std::shared_ptr<Gate> gate_;
    };

    AudioInput& inner_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace parlendo
