// The body of the finalize call for one minute and for the longest dictation (1800 s, 28,800,000
// samples), written part by part as the transport reads it while sending: WAV encoding, base64
// and JSON. Beside it, the same bytes copied part by part from memory. The body is never held
// whole, so the heap in use while it is written stays at a few parts ("peakHeapMB"; the samples
// are allocated before and not counted), and the process's resident peak ("maxRssMB", since the
// program started) at about the samples plus the one plain copy made for the comparison.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "HeapCounter.h"
#include "services/ProxyRequestBodies.h"
#include "services/WavFile.h"

namespace parlendo {
namespace {

constexpr double kSampleRate = 16000.0;
constexpr std::size_t kPartBytes = 512 * 1024;  // what the transport asks for at a time

// Speech-like material: a few tones with a slow envelope, and stretches of near silence.
std::vector<float> recording(std::size_t seconds) {
    std::vector<float> samples(seconds * 16'000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double envelope = std::fmod(t, 4.0) < 3.0 ? 0.5 * (1.0 + std::sin(t * 3.1)) : 0.001;
        samples[i] = static_cast<float>(envelope * (0.5 * std::sin(t * 2 * M_PI * 220.0) +
                                                    0.3 * std::sin(t * 2 * M_PI * 523.0) +
                                                    0.1 * std::sin(t * 2 * M_PI * 1760.0)));
    }
    return samples;
}

void BM_FinalizeBody(benchmark::State& state) {
    const std::vector<float> samples = recording(static_cast<std::size_t>(state.range(0)));
    std::vector<char> part(kPartBytes);
    std::size_t bodyBytes = 0;
    std::size_t peakBytes = 0;
    for (auto _ : state) {
        const std::size_t before = heapcounter::resetPeak();
        const std::optional<WavFile> wav = encodeWAV(samples, kSampleRate);
        const auto body = requestbody::dictationFinalize(*wav, "audio/wav", std::nullopt, "text", {});
        bodyBytes = body->size();
        for (std::size_t offset = 0; offset < bodyBytes; offset += kPartBytes) {
            body->read(offset, std::span<char>(part.data(), std::min(kPartBytes, bodyBytes - offset)));
            benchmark::DoNotOptimize(part.data());
        }
        peakBytes = heapcounter::peak.load() - before;
    }
    state.counters["samplesMB"] = static_cast<double>(samples.size() * sizeof(float)) / 1e6;
    state.counters["bodyMB"] = static_cast<double>(bodyBytes) / 1e6;
    state.counters["peakHeapMB"] = static_cast<double>(peakBytes) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["maxRssMB"] = static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;  // ru_maxrss is in KiB
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size() * sizeof(float)));
}
BENCHMARK(BM_FinalizeBody)->Arg(60)->Arg(1800)->Unit(benchmark::kMillisecond);

// The same bytes copied part by part from a buffer that holds them whole.
void BM_PlainCopyOfTheBody(benchmark::State& state) {
    const std::vector<float> samples = recording(static_cast<std::size_t>(state.range(0)));
    const std::optional<WavFile> wav = encodeWAV(samples, kSampleRate);
    const auto body = requestbody::dictationFinalize(*wav, "audio/wav", std::nullopt, "text", {});
    std::vector<char> whole(body->size());
    body->read(0, whole);
    std::vector<char> part(kPartBytes);
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < whole.size(); offset += kPartBytes) {
            std::memcpy(part.data(), whole.data() + offset, std::min(kPartBytes, whole.size() - offset));
            benchmark::DoNotOptimize(part.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size() * sizeof(float)));
}
BENCHMARK(BM_PlainCopyOfTheBody)->Arg(60)->Arg(1800)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace parlendo
