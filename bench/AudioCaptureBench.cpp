#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "pipeline/RealtimeAudioSampleCollector.h"

// The audio thread's cost per 1024-frame stereo buffer: conversion of channel 0 to 16 kHz and the
// append, with a chunk handler installed as the realtime route would.
namespace parlendo {
namespace {

void collectBuffer(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    constexpr std::size_t kFrames = 1024;
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        left[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
        right[i] = -left[i];
    }
    const float* channels[] = {left.data(), right.data()};
    const AudioBuffer buffer{channels, 2, kFrames};

    RealtimeAudioSampleCollector collector;
    collector.configure(rate, 28'800'000);
    collector.beginCapture();
    std::size_t handled = 0;
    collector.setChunkHandler([&](std::span<const float> chunk) { handled += chunk.size(); });

    // A minute of buffers, then the store is emptied (keeping its memory) so that no iteration
    // meets the maximum.
    const auto buffersPerMinute = static_cast<std::int64_t>(60.0 * rate / kFrames);
    std::int64_t collected = 0;
    for (auto _ : state) {
        collector.collect(buffer);
        if (++collected == buffersPerMinute) {
            collector.clearSamples();
            collected = 0;
        }
    }
    benchmark::DoNotOptimize(handled);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames));
    state.counters["samplesPerBuffer"] =
        benchmark::Counter(static_cast<double>(handled) / static_cast<double>(state.iterations()));
}
BENCHMARK(collectBuffer)->Arg(48000)->Arg(44100)->Arg(16000);

}  // namespace
}  // namespace parlendo
