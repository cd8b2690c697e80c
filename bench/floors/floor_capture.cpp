// The least a program does to get the default input recording the way Parlendo records it: through
// the sound server's client library where a server runs (connect, look up the default source's
// format, connect a 32-bit float record stream of 1024-frame fragments and wait until it runs),
// PortAudio otherwise (open and start a callback stream on the default input, the library already
// initialised, as the program keeps it). Prints the milliseconds from before the connection (or
// the open) to the stream running, on one line; the floor of "Alt+Space to capture running".
#include <portaudio.h>
#include <pulse/pulseaudio.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::uint32_t kFramesPerBuffer = 1024;

using Steady = std::chrono::steady_clock;

double millisecondsSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

int fail(const char* what) {
    std::fprintf(stderr, "floor_capture: %s\n", what);
    return 1;
}

struct Pulse {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 0, 0};
    std::string source;
    bool sourceDone = false;
};

void signal(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

void takeSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* pulse = static_cast<Pulse*>(data);
    if (eol == 0 && info != nullptr) {
        pulse->source = info->name;
        pulse->spec.rate = info->sample_spec.rate;
        pulse->spec.channels = std::min<std::uint8_t>(info->sample_spec.channels, 2);
        return;
    }
    pulse->sourceDone = true;
    signal(pulse->loop);
}

void discard(pa_stream* stream, std::size_t, void*) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) pa_stream_drop(stream);
}

int pulseFloor() {
    Pulse pulse;
    pulse.loop = pa_threaded_mainloop_new();
    const auto started = Steady::now();
    pulse.context = pa_context_new(pa_threaded_mainloop_get_api(pulse.loop), "floor_capture");
    pa_context_set_state_callback(pulse.context, [](pa_context*, void* loop) { signal(static_cast<pa_threaded_mainloop*>(loop)); }, pulse.loop);
    if (pa_context_connect(pulse.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(pulse.loop) < 0) {
        return fail("no sound server");
    }
    pa_threaded_mainloop_lock(pulse.loop);
    while (pa_context_get_state(pulse.context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(pulse.context))) return fail("the connection failed");
        pa_threaded_mainloop_wait(pulse.loop);
    }
    pa_operation_unref(pa_context_get_source_info_by_name(pulse.context, "@DEFAULT_SOURCE@", &takeSource, &pulse));
    while (!pulse.sourceDone) pa_threaded_mainloop_wait(pulse.loop);
    if (pulse.source.empty()) return fail("no default source");

    pulse.stream = pa_stream_new(pulse.context, "floor", &pulse.spec, nullptr);
    pa_stream_set_state_callback(pulse.stream, [](pa_stream*, void* loop) { signal(static_cast<pa_threaded_mainloop*>(loop)); }, pulse.loop);
    pa_stream_set_read_callback(pulse.stream, &discard, nullptr);
    pa_buffer_attr attributes{};
    attributes.maxlength = attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(kFramesPerBuffer * pa_frame_size(&pulse.spec));
    if (pa_stream_connect_record(pulse.stream, pulse.source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
        return fail("the record stream did not connect");
    }
    while (pa_stream_get_state(pulse.stream) != PA_STREAM_READY) {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(pulse.stream))) return fail("the record stream failed");
        pa_threaded_mainloop_wait(pulse.loop);
    }
    const double elapsed = millisecondsSince(started);
    pa_stream_disconnect(pulse.stream);
    pa_stream_unref(pulse.stream);
    pa_context_disconnect(pulse.context);
    pa_threaded_mainloop_unlock(pulse.loop);
    pa_threaded_mainloop_stop(pulse.loop);
    pa_context_unref(pulse.context);
    pa_threaded_mainloop_free(pulse.loop);
    std::printf("%.3f\n", elapsed);
    return 0;
}

int discardFrames(const void*, void*, unsigned long, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void*) {
    return paContinue;
}

int portAudioFloor() {
    if (Pa_Initialize() != paNoError) return fail("PortAudio did not start");
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr || info->maxInputChannels <= 0) return fail("no default input");
    const PaStreamParameters parameters{device, std::min(info->maxInputChannels, 2), paFloat32 | paNonInterleaved,
                                        info->defaultHighInputLatency, nullptr};
    const auto started = Steady::now();
    PaStream* stream = nullptr;
    if (Pa_OpenStream(&stream, &parameters, nullptr, info->defaultSampleRate, kFramesPerBuffer, paNoFlag,
                      &discardFrames, nullptr) != paNoError ||
        Pa_StartStream(stream) != paNoError) {
        return fail("the input did not open");
    }
    const double elapsed = millisecondsSince(started);
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    Pa_Terminate();
    std::printf("%.3f\n", elapsed);
    return 0;
}

}  // namespace

// As the program decides: a server may run when $PULSE_SERVER names one or the runtime folder
// holds its socket.
bool serverMayRun() {
    const char* named = std::getenv("PULSE_SERVER");
    if (named != nullptr && named[0] != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    return runtime != nullptr && runtime[0] != '\0' &&
           ::stat((std::string(runtime) + "/pulse/native").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

int main() { return serverMayRun() ? pulseFloor() : portAudioFloor(); }
