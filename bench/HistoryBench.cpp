// The clip history at its full 1000 clips (about 1 MB): loading it as a start does, beside its
// floor, simdjson's on-demand parser reading the same file into the same structs; adding a clip as
// the pipeline does before the paste; and the pieces of a save, which the writer thread does off
// that path (BM_EncodeHistory + BM_WriteHistoryFile).

#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <malloc.h>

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

// A temporary folder holding a full history file, and a storage over it.
class Fixture {
  public:
    Fixture() {
        // The allocator keeps what it was given back, for every benchmark here alike: otherwise
        // each repetition pays again the page faults of memory the last one returned, which on a
        // virtual machine cost more than the parse itself. A start pays them once.
        ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
        std::string pattern = (std::filesystem::temp_directory_path() / "history-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        defaults_ = std::make_unique<PlistUserDefaults>(root_ / "config" / "bench.plist", clock_);
        log_ = std::make_unique<PipelineLog>(*defaults_, clock_, root_ / "support", std::string("bench"));
        storage_ = newStorage();
        for (int i = kClips - 1; i >= 0; --i) clips_.push_back(makeClip(i));
        text_ = *TranscriptionEntry::encodeList(clips_);
        fs::writeAtomically(*storage_->historyFileURL(), text_);
    }
    ~Fixture() { std::filesystem::remove_all(root_); }

    // A storage that has not read the file yet, as at a start.
    std::unique_ptr<SharedStorage> newStorage() {
        return std::make_unique<SharedStorage>(*defaults_, root_ / "support", notifications_, clock_, *log_);
    }
    SharedStorage& storage() { return *storage_; }
    const std::vector<TranscriptionEntry>& clips() const { return clips_; }
    const std::string& text() const { return text_; }
    std::filesystem::path historyFile() const { return *storage_->historyFileURL(); }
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

// The first load of a storage: the file read, decoded and handed out.
void BM_LoadHistory(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<SharedStorage> storage = fixture.newStorage();
        state.ResumeTiming();
        benchmark::DoNotOptimize(storage->loadHistory());
        state.PauseTiming();
        storage.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.text().size()));
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond);

// The floor: the same file read and turned into the same clips by simdjson's on-demand parser,
// trusting the file to be a well-formed list of complete clips. A parser of its own each time, as
// a program's one load at its start has.
void BM_LoadHistoryFloor(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        simdjson::ondemand::parser parser;
        const simdjson::padded_string text = simdjson::padded_string::load(fixture.historyFile().string());
        std::vector<TranscriptionEntry> entries;
        entries.reserve(kClips);
        simdjson::ondemand::document document = parser.iterate(text);
        for (simdjson::ondemand::object clip : document.get_array()) {
            TranscriptionEntry& entry = entries.emplace_back();
            for (simdjson::ondemand::field member : clip) {
                const std::string_view key = member.unescaped_key();
                if (key == "id")
                    entry.id = *Uuid::parse(std::string_view(member.value()));
                else if (key == "rawText")
                    entry.rawText = std::string_view(member.value());
                else if (key == "formattedText")
                    entry.formattedText = std::string_view(member.value());
                else if (key == "formatId")
                    entry.formatId = std::string_view(member.value());
                else if (key == "formatName")
                    entry.formatName = std::string(std::string_view(member.value()));
                else if (key == "hostApp")
                    entry.hostApp = std::string(std::string_view(member.value()));
                else if (key == "timestamp")
                    entry.timestamp = Date{double(member.value())};
            }
        }
        benchmark::DoNotOptimize(entries);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.text().size()));
}
BENCHMARK(BM_LoadHistoryFloor)->Unit(benchmark::kMillisecond);

// What the pipeline waits for before the paste; the save follows on the writer thread.
void BM_AddHistoryEntry(benchmark::State& state) {
    Fixture fixture;
    const TranscriptionEntry clip = makeClip(kClips);
    fixture.storage().loadHistory();
    for (auto _ : state) fixture.storage().addHistoryEntry(clip);
    fixture.storage().flushHistory();
}
BENCHMARK(BM_AddHistoryEntry)->Unit(benchmark::kMicrosecond);

void BM_DecodeHistory(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) benchmark::DoNotOptimize(TranscriptionEntry::decodeList(fixture.text(), Date{}));
}
BENCHMARK(BM_DecodeHistory)->Unit(benchmark::kMillisecond);

// The general parser alone, as every load decoded before simdjson.
void BM_DecodeHistoryTree(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) benchmark::DoNotOptimize(TranscriptionEntry::decodeTree(fixture.text(), Date{}));
}
BENCHMARK(BM_DecodeHistoryTree)->Unit(benchmark::kMillisecond);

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
