#pragma once

#include <portaudio.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/AudioInput.h"

namespace parlendo {

// The PortAudio library, shared by everything that records. PortAudio's calls are not safe to
// make from several threads at once, and it lists the devices only when it is initialised: this
// object serialises the calls and keeps the library initialised only while someone holds it, so
// a microphone plugged in between recordings is found at the next one.
class PortAudioLibrary {
  public:
    // Starting the library probes every sound system (a tenth of a second or more; seconds where a
    // device hangs): a hold waits at most startWait for a start, or another call, under way.
    explicit PortAudioLibrary(std::chrono::milliseconds startWait = std::chrono::seconds(5))
        : startWait_(startWait) {}

    // Keeps the library initialised while it lives; throws AudioInputError when PortAudio
    // cannot start, or is still busy after the library's startWait.
    class Hold {
      public:
        explicit Hold(std::shared_ptr<PortAudioLibrary> library);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        std::shared_ptr<PortAudioLibrary> library_;
    };

    // The default input device and the format to open it with.
    struct InputDevice {
        int index = -1;
        AudioFormat format;
        double suggestedLatency = 0.0;
    };

    // Devices report up to dozens of channels through a sound server; only the first is
    // recorded, and the second keeps a stereo microphone from being mixed down to mono.
    static constexpr int kMaxChannels = 2;

    // Serialises the calls into PortAudio; the audio thread never takes it.
    std::unique_lock<std::timed_mutex> lockCalls() { return std::unique_lock(callMutex_); }

    // The default input device, or none. Call with a hold and the call lock.
    static std::optional<InputDevice> defaultInputDevice();
    // Parameters that open device for 32-bit float, deinterleaved input of channelCount channels.
    static PaStreamParameters inputParameters(const InputDevice& device, int channelCount);
    // PortAudio's text for an error code, with the host's own text where it has one.
    static std::string describeError(int error);

  private:
    const std::chrono::milliseconds startWait_;
    std::timed_mutex callMutex_;
    int holders_ = 0;  // guarded by callMutex_
};

}  // namespace parlendo
