#pragma once

#include <pulse/pulseaudio.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/AudioInput.h"
#include "platform/linux/XdgAppPaths.h"

namespace parlendo {

// One connection to the PulseAudio sound server (or PipeWire's PulseAudio service), with an event
// thread of its own. Made for one recording or one check and dropped after it, so that an idle
// program keeps no connection and no thread.
class PulseAudioConnection {
  public:
    // The default input and the format it records in.
    struct Source {
        std::string name;
        AudioFormat format;
    };

    // Locks the event thread out: its callbacks run with this held. Lockable, for std::unique_lock.
    class Loop {
      public:
        explicit Loop(pa_threaded_mainloop* loop) : loop_(loop) {}
        void lock() { pa_threaded_mainloop_lock(loop_); }
        void unlock() { pa_threaded_mainloop_unlock(loop_); }
        // With the lock held: releases it until a callback signals.
        void wait() { pa_threaded_mainloop_wait(loop_); }
        void signal() { pa_threaded_mainloop_signal(loop_, 0); }

      private:
        pa_threaded_mainloop* loop_;
    };

    // Connects (never starting a server); throws AudioInputError with the server's reason.
    explicit PulseAudioConnection(const char* clientName);
    ~PulseAudioConnection();
    PulseAudioConnection(const PulseAudioConnection&) = delete;
    PulseAudioConnection& operator=(const PulseAudioConnection&) = delete;

    Loop& loop() { return loop_; }
    // Valid for the connection's life; use it only under the loop's lock.
    pa_context* context() { return context_; }

    // The default input, or none when the server has none; throws AudioInputError when the
    // connection fails meanwhile.
    std::optional<Source> defaultSource();
    // The server's text for the context's last error. Under the loop's lock.
    std::string lastError();

    // Whether a sound server may be listening: the socket that $PULSE_SERVER or the runtime
    // folder names exists (a remote server named in $PULSE_SERVER counts). Connects to nothing.
    static bool serverMayRun(const EnvironmentLookup& environment);

  private:
    void close() noexcept;

    pa_threaded_mainloop* mainloop_ = nullptr;
    Loop loop_;
    pa_context* context_ = nullptr;
};

// Streams can be as many channels as the source has; only the first is recorded, and the second
// keeps a stereo microphone from being mixed down to mono.
inline constexpr int kPulseAudioMaxChannels = 2;

}  // namespace parlendo
