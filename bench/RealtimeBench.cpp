// The realtime client against the stand-in on loopback (in this process, scripted): how many
// frames a second the upload encodes and sends, and how long after the last frame of 60 s of live
// audio the raw transcript arrives.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "BenchSupport.h"
#include "realtime/RealtimeDictationV2Client.h"
#include "server/StandinServer.h"
#include "server/realtime/RealtimeScript.h"

namespace parlendo {
namespace {

struct RealtimeSetup {
    standin::StandinServer standin{standin::Mode::scripted};
    BenchRequestLayer layer{"realtime-bench", standin.baseUrl()};
    RealtimeDictationV2Client client{layer.proxy, layer.config, layer.log, layer.webSockets};
};

std::vector<float> tone(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(static_cast<int>(i % 200) - 100) / 100.0f;
    return samples;
}

// One upload of the given seconds per iteration; the rate counts frames.
void BM_UploadFrames(benchmark::State& state) {
    RealtimeSetup setup;
    const std::vector<float> samples = tone(static_cast<std::size_t>(state.range(0)) * 16'000);
    std::int64_t frames = 0;
    for (auto _ : state) {
        const RealtimeDictationV2Session session =
            setup.client.startSession(Structure::text, std::nullopt, std::nullopt, "app");
        benchmark::DoNotOptimize(setup.client.uploadAndFinalize(session, samples, nullptr));
        frames += static_cast<std::int64_t>(samples.size() * 2 / 3200);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UploadFrames)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

// 60 s streamed live in tenths of a second. As in a real recording the sender has caught up when
// the user stops: the time measured runs from the finalisation, which sends the last (half) frame,
// to the raw transcript's arrival.
void BM_LiveLastFrameToRawFinal(benchmark::State& state) {
    RealtimeSetup setup;
    const std::vector<float> samples = tone(60 * 16'000 + 800);  // ends in a half frame
    for (auto _ : state) {
        setup.client.startLiveSession(Structure::text, std::nullopt, std::nullopt, "app");
        for (std::size_t at = 0; at < samples.size(); at += 1600)
            setup.client.appendLiveAudio(
                std::span(samples).subspan(at, std::min<std::size_t>(1600, samples.size() - at)));
        const std::size_t fullFrames = samples.size() * 2 / 3200;
        if (setup.standin.awaitRealtimeFrames(fullFrames) < fullFrames) {
            state.SkipWithError("the stand-in did not receive the live frames");
            break;
        }
        std::chrono::steady_clock::time_point rawFinal;
        const auto started = std::chrono::steady_clock::now();
        setup.client.finalizeLiveSession([&](const RealtimeDictationV2Event& event) {
            if (event.kind == RealtimeDictationV2Event::Kind::rawFinal)
                rawFinal = std::chrono::steady_clock::now();
        });
        state.SetIterationTime(std::chrono::duration<double>(rawFinal - started).count());
    }
}
// Each iteration streams a whole minute first: a fixed count keeps the run short.
BENCHMARK(BM_LiveLastFrameToRawFinal)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace parlendo
