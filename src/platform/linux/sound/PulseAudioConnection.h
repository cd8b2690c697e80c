#pragma once

#include <poll.h>
#include <pulse/pulseaudio.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/AudioInput.h"
#include "platform/linux/XdgAppPaths.h"

namespace parlendo {

// One connection to the PulseAudio sound server (or PipeWire's PulseAudio service). Made for one
// recording or one check and dropped after it, so that an idle program keeps no connection and no
// thread. Until runEvents() the thread that waits runs the connection's events itself, so each of
// the set-up's round trips wakes one thread, not an event thread and then the waiter; a recording
// then hands them to an event thread of the connection's own.
class PulseAudioConnection {
  public:
    // The default input and the format it records in.
    struct Source {
        std::string name;
        AudioFormat format;
    };

    // Locks the events out: their callbacks run with this held. Lockable, for std::unique_lock.
    class Loop {
      public:
        explicit Loop(pa_mainloop* mainloop);
        ~Loop();
        Loop(const Loop&) = delete;
        Loop& operator=(const Loop&) = delete;

        void lock() { mutex_.lock(); }
        void unlock() { mutex_.unlock(); }
        // With the lock held: until a callback signals. Before runEvents() runs the events that
        // are due on this thread, waiting for one; false when the loop cannot run.
        bool wait();
        void signal() { signalled_.notify_all(); }
        // Hands the events to a thread of the loop's own. With the lock held; throws
        // AudioInputError when no thread can be had.
        void runEvents();
        // Ends that thread, if any, once the events under way are handled. Without the lock.
        void stopEvents() noexcept;

      private:
        static int pollUnlocked(pollfd* descriptors, unsigned long count, int timeout, void* loop);

        pa_mainloop* mainloop_;
        std::mutex mutex_;
        std::condition_variable signalled_;
        std::thread events_;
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

    pa_mainloop* mainloop_ = nullptr;
    Loop loop_;
    pa_context* context_ = nullptr;
};

// Streams can be as many channels as the source has; only the first is recorded, and the second
// keeps a stereo microphone from being mixed down to mono.
inline constexpr int kPulseAudioMaxChannels = 2;

}  // namespace parlendo
