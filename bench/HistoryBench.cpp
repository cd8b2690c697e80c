// Loading and adding to a full clip history (1000 clips, about 1 MB). An add must cost one decode
// and one encode of the file plus the atomic write, and nothing more: compare BM_AddHistoryEntry
// with BM_DecodeHistory + BM_EncodeHistory + BM_WriteHistoryFile.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/PipelineLog.h"
#include "platform/FileSystem.h"
#include "platform/linux/PlistUserDefaults.h"
#include "storage/SharedStorage.h"
#include "support/Clock.h"
#include "support/NotificationCenter.h"

namespace parlendo {
namespace {

constexpr int kClips = 1000;

TranscriptionEntry makeClip(int i) {
    std::string raw;
    while (raw.size() < 450) raw += "so this is what I said about the quarterly plan and the team / ";
    return TranscriptionEntry{.id = Uuid::random(),
                              .rawText = raw + std::to_string(i),
                              .formattedText = raw + "formatted.",
                              .formatId = "email",
                              .formatName = "Email",
                              .hostApp = "com.example.Mail",
                              .timestamp = Date{700000000.0 + i * 1.25}};
}

// A storage over a fresh temporary folder holding a full history file.
class Fixture {
  public:
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "history-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        defaults_ = std::make_unique<PlistUserDefaults>(root_ / "config" / "bench.plist", clock_);
        log_ = std::make_unique<PipelineLog>(*defaults_, clock_, root_ / "support", std::string("bench"));
        storage_ =
            std::make_unique<SharedStorage>(*defaults_, root_ / "support", notifications_, clock_, *log_);
        for (int i = kClips - 1; i >= 0; --i) clips_.push_back(makeClip(i));
        text_ = *TranscriptionEntry::encodeList(clips_);
        fs::writeAtomically(*storage_->historyFileURL(), text_);
    }
    ~Fixture() { std::filesystem::remove_all(root_); }

    SharedStorage& storage() { return *storage_; }
    const std::vector<TranscriptionEntry>& clips() const { return clips_; }
    const std::string& text() const { return text_; }
    std::filesystem::path scratchFile() const { return root_ / "scratch.json"; }

  private:
    std::filesystem::path root_;
    SystemClock clock_;
    NotificationCenter notifications_;
    std::unique_ptr<PlistUserDefaults> defaults_;
    std::unique_ptr<PipelineLog> log_;
    std::unique_ptr<SharedStorage> storage_;
    std::vector<TranscriptionEntry> clips_;
    std::string text_;
};

void BM_LoadHistory(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) benchmark::DoNotOptimize(fixture.storage().loadHistory());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.text().size()));
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond);

void BM_AddHistoryEntry(benchmark::State& state) {
    Fixture fixture;
    const TranscriptionEntry clip = makeClip(kClips);
    for (auto _ : state) fixture.storage().addHistoryEntry(clip);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.text().size()));
}
BENCHMARK(BM_AddHistoryEntry)->Unit(benchmark::kMillisecond);

void BM_DecodeHistory(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) benchmark::DoNotOptimize(TranscriptionEntry::decodeList(fixture.text(), Date{}));
}
BENCHMARK(BM_DecodeHistory)->Unit(benchmark::kMillisecond);

void BM_EncodeHistory(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) benchmark::DoNotOptimize(TranscriptionEntry::encodeList(fixture.clips()));
}
BENCHMARK(BM_EncodeHistory)->Unit(benchmark::kMillisecond);

void BM_WriteHistoryFile(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) fs::writeAtomically(fixture.scratchFile(), fixture.text());
}
BENCHMARK(BM_WriteHistoryFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace parlendo
