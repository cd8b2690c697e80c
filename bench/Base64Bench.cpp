// Encoding a long recording for an upload body: a 30-minute 16 kHz 16-bit mono WAV payload.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "services/WavFile.h"
#include "support/Base64.h"
#include "support/Bytes.h"
#include "support/Json.h"

namespace parlendo {
namespace {

constexpr std::size_t kRecordingBytes = 30 * 60 * 16000 * 2;  // 57.6 MB

const Bytes& recording() {
    static const Bytes samples = [] {
        Bytes bytes(kRecordingBytes);
        std::mt19937 random(42);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        return bytes;
    }();
    return samples;
}

void BM_Base64EncodeRecording(benchmark::State& state) {
    const Bytes& data = recording();
    for (auto _ : state) {
        std::string body;
        body.reserve(base64EncodedLength(data.size()) + 64);
        appendBase64(body, data.data(), data.size());
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Base64EncodeRecording)->Unit(benchmark::kMillisecond);

// The encoded audio then goes into the JSON body as a string, where every "/" is escaped.
void BM_JsonStringOfEncodedRecording(benchmark::State& state) {
    const Bytes& data = recording();
    const std::string encoded = base64Encode(data.data(), data.size());
    for (auto _ : state) {
        std::string body;
        body.reserve(encoded.size() + encoded.size() / 32 + 64);
        const bool ok = json::appendString(body, encoded);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_JsonStringOfEncodedRecording)->Unit(benchmark::kMillisecond);

// A 30-minute recording's WAV base64 text as an upload reads it: converted from the samples part
// by part into one reused buffer of the transport's size.
void BM_WavBase64InParts(benchmark::State& state) {
    std::vector<float> samples(30 * 60 * 16'000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.4 * std::sin(static_cast<double>(i) * 2 * M_PI * 220.0 / 16'000.0));
    const WavFile wav = *encodeWAV(samples, 16'000.0);
    std::vector<char> part(512 * 1024);
    const std::size_t total = wav.base64Length();
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < total; offset += part.size()) {
            wav.readBase64(offset, part.data(), std::min(part.size(), total - offset));
            benchmark::DoNotOptimize(part.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_WavBase64InParts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace parlendo
