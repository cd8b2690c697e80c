// Parsing hostile replies: one object of many distinct keys, the shape that makes an ordered
// object's member lookups quadratic, up to the size a reply may have (16 MiB). Either it is parsed or
// it is refused (the label says which).
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "support/Json.h"

namespace parlendo {
namespace {

// {"k0":0,"k1":0,...} of about the given number of bytes.
std::string objectOfDistinctKeys(std::size_t bytes) {
    std::string text = "{";
    text.reserve(bytes + 32);
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (i > 0) text += ',';
        text += "\"k" + std::to_string(i) + "\":0";
    }
    return text + "}";
}

void BM_ParseObjectOfDistinctKeys(benchmark::State& state) {
    const std::string text = objectOfDistinctKeys(static_cast<std::size_t>(state.range(0)));
    bool refused = false;
    for (auto _ : state) {
        try {
            const json::Json value = json::parse(text);
            benchmark::DoNotOptimize(value.size());
        } catch (const DecodingError&) {
            refused = true;
        }
    }
    state.SetLabel(refused ? "refused" : "parsed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseObjectOfDistinctKeys)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace parlendo
