// Cost of a diagnostics log call on the hot path, of a 25-line flush, and of encoding an entry by
// writing its JSON text directly versus building and dumping an nlohmann tree.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "diagnostics/PipelineLog.h"
#include "platform/linux/PlistUserDefaults.h"
#include "support/Clock.h"
#include "support/Json.h"

namespace {

std::atomic<std::size_t> gAllocations{0};

}  // namespace

// Counting replacements of the global allocation functions, for this program only. They stay out
// of line so that GCC does not pair an inlined malloc() or free() with a new- or delete-expression
// and warn about a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return ::operator new(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace parlendo {
namespace {

// A private folder for the log and the defaults file, removed afterwards.
class Workspace {
  public:
    Workspace() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pipeline-log-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Workspace() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

PipelineLogContext benchContext(const Clock& clock) {
    return {Uuid::random(), clock.uptime(), "com.tessaro.parlendo", "com.apple.mail", "email", false};
}

void logTypicalEntry(PipelineLog& log, const PipelineLogContext& context) {
    log.info("hybrid.complete", "transcription", context,
             {{"method", PipelineLogValue::string("railway+gemini")},
              {"totalLatencyMs", PipelineLogValue::integer(1834)},
              {"audioSec", PipelineLogValue::real(12.48)},
              {"resultLen", PipelineLogValue::redacted("len=212")},
              {"offline", PipelineLogValue::boolean(false)}},
             "stopTranscription()");
}

// Log calls without an Application Support folder: every 25th call's flush only empties the
// buffer, so no file I/O is measured. minLevel, when given, is the stored minimum level.
void measureLogCalls(benchmark::State& state, const char* minLevel) {
    Workspace workspace;
    SystemClock clock;
    PlistUserDefaults defaults(workspace.path() / "defaults.plist", clock);
    if (minLevel) defaults.set(PipelineLog::kMinLevelKey, minLevel);
    PipelineLog log(defaults, clock, std::nullopt, "com.tessaro.parlendo");
    const PipelineLogContext context = benchContext(clock);
    logTypicalEntry(log, context);  // the first call reads the settings
    const std::size_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) logTypicalEntry(log, context);
    const auto allocations = static_cast<double>(gAllocations.load(std::memory_order_relaxed) - before);
    state.counters["allocs/call"] = allocations / static_cast<double>(state.iterations());
}

// build, encode and buffer.
void BM_AdmittedLogCall(benchmark::State& state) { measureLogCalls(state, nullptr); }
BENCHMARK(BM_AdmittedLogCall);

// Turned away by the minimum level before anything is built.
void BM_RejectedLogCall(benchmark::State& state) { measureLogCalls(state, "error"); }
BENCHMARK(BM_RejectedLogCall);

// The 25th call of a batch: its entry plus appending all 25 lines to the file (and a rotation
// whenever the file passes 2,000,000 bytes).
void BM_TwentyFiveLineFlush(benchmark::State& state) {
    Workspace workspace;
    SystemClock clock;
    PlistUserDefaults defaults(workspace.path() / "defaults.plist", clock);
    PipelineLog log(defaults, clock, workspace.path(), "com.tessaro.parlendo");
    const PipelineLogContext context = benchContext(clock);
    log.flush();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 24; ++i) logTypicalEntry(log, context);
        state.ResumeTiming();
        logTypicalEntry(log, context);
    }
}
BENCHMARK(BM_TwentyFiveLineFlush);

PipelineLogEntry typicalEntry() {
    PipelineLogEntry entry;
    entry.id = Uuid::random();
    entry.timestamp = Date{757382400.0};
    entry.level = PipelineLogLevel::info;
    entry.source = "com.tessaro.parlendo";
    entry.category = "transcription";
    entry.event = "hybrid.complete";
    entry.sessionId = Uuid::random();
    entry.relativeMs = 4211;
    entry.hostBundleId = "com.apple.mail";
    entry.formatId = "email";
    entry.metadata = {{"method", PipelineLogValue::string("railway+gemini")},
                      {"totalLatencyMs", PipelineLogValue::integer(1834)},
                      {"audioSec", PipelineLogValue::real(12.48)},
                      {"resultLen", PipelineLogValue::redacted("len=212")},
                      {"offline", PipelineLogValue::boolean(false)}};
    entry.file = "Parlendo/HybridTranscriptionService.cpp";
    entry.function = "stopTranscription()";
    entry.line = 412;
    return entry;
}

void BM_EncodeEntryDirectly(benchmark::State& state) {
    const PipelineLogEntry entry = typicalEntry();
    for (auto _ : state) benchmark::DoNotOptimize(entry.encodeJson());
}
BENCHMARK(BM_EncodeEntryDirectly);

// The same object as an ordered_json tree, built from the entry and dumped (slashes not escaped).
void BM_EncodeEntryWithNlohmannTree(benchmark::State& state) {
    const PipelineLogEntry entry = typicalEntry();
    for (auto _ : state) {
        json::Json object = json::Json::object();
        object["id"] = entry.id.upper();
        object["timestamp"] = iso8601WholeSeconds(entry.timestamp);
        object["level"] = rawValue(entry.level);
        object["source"] = entry.source;
        object["category"] = entry.category;
        object["event"] = entry.event;
        object["sessionId"] = entry.sessionId->upper();
        object["relativeMs"] = *entry.relativeMs;
        object["hostBundleId"] = *entry.hostBundleId;
        object["formatId"] = *entry.formatId;
        json::Json metadata = json::Json::object();
        for (const auto& [key, value] : entry.metadata) {
            switch (value.kind()) {
                case PipelineLogValue::Kind::string:
                case PipelineLogValue::Kind::redacted:
                    metadata[key] = json::enumCase(value.caseName(), value.text());
                    break;
                case PipelineLogValue::Kind::integer:
                    metadata[key] = json::enumCase("int", value.integerValue());
                    break;
                case PipelineLogValue::Kind::real:
                    metadata[key] = json::enumCase("double", value.realValue());
                    break;
                case PipelineLogValue::Kind::boolean:
                    metadata[key] = json::enumCase("bool", value.boolValue());
                    break;
            }
        }
        object["metadata"] = std::move(metadata);
        object["file"] = entry.file;
        object["function"] = entry.function;
        object["line"] = entry.line;
        benchmark::DoNotOptimize(object.dump());
    }
}
BENCHMARK(BM_EncodeEntryWithNlohmannTree);

}  // namespace
}  // namespace parlendo
