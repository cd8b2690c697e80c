// The account synchronisation against the in-process stand-in on loopback, with the storage's
// settings and account cache as real property-list files, laid out as the program lays them out.
//
// BM_FlushQueuedUpserts/N uploads N queued clips in one flush. The flush writes down how far it
// got at most once a second and at its end; the counters report the writes of the queue per clip
// and the bytes written per clip. The time per clip should not grow with N.
//
// BM_SettingsChange/0 and /1: one settings change with no account cache, and with a full one (the
// cached history at its cap, 500 custom words, 1000 queued clips); they should cost the same.
//
// BM_ApplyBootstrap: fetching and applying an account of 1000 history entries and 500 custom
// words (decode, cache, seeds, import check, empty flush); BM_DecodeBootstrap and
// BM_SaveBootstrapSnapshot are its two local parts.
//
// BM_ImportLocalHistory/N: the first bootstrap of a user with N local clips the account lacks,
// queued one by one.

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "account/AccountAPIClient.h"
#include "account/AccountSyncService.h"
#include "account/AccountWireFormat.h"
#include "diagnostics/PipelineLog.h"
#include "platform/AppInfo.h"
#include "platform/fake/InMemorySecretStore.h"
#include "platform/linux/PlistUserDefaults.h"
#include "server/StandinServer.h"
#include "services/ProxyConfig.h"
#include "services/curl/CurlTransport.h"
#include "storage/DeviceTokenSource.h"
#include "storage/KeychainManager.h"
#include "storage/SharedStorage.h"
#include "support/ManualMainExecutor.h"
#include "support/NotificationCenter.h"
#include "support/TaskRunner.h"

namespace parlendo {
namespace {

constexpr std::string_view kQueueKey = "pendingAccountHistoryMutations";

// The account cache's defaults, saved on a writer thread as the program's are, counting the
// writes of the queue.
class CountingDefaults final : public UserDefaults {
  public:
    CountingDefaults(std::filesystem::path file, const Clock& clock)
        : inner_(std::move(file), clock, PlistUserDefaults::Saving::onWriterThread) {}
    std::optional<PropertyValue> object(std::string_view key) const override { return inner_.object(key); }
    void set(std::string_view key, PropertyValue value) override {
        if (key == kQueueKey) {
            ++queueWrites;
            if (const Bytes* data = value.getIf<Bytes>()) queueBytes += data->size();
        }
        inner_.set(key, std::move(value));
    }
    void remove(std::string_view key) override {
        if (key == kQueueKey) ++queueWrites;
        inner_.remove(key);
    }
    PropertyDictionary dictionaryRepresentation() const override { return inner_.dictionaryRepresentation(); }
    bool synchronize() override { return inner_.synchronize(); }

    std::atomic<std::int64_t> queueWrites{0};
    std::atomic<std::int64_t> queueBytes{0};

  private:
    PlistUserDefaults inner_;
};

class TokenProvider final : public SessionTokenProvider {
  public:
    std::optional<std::string> sessionToken(const SessionTokenOptions&) override { return "bench_user"; }
};

TranscriptionEntry makeClip(int i) {
    return TranscriptionEntry{
        .id = Uuid::random(),
        .rawText = "so this is what I said about the quarterly plan " + std::to_string(i),
        .formattedText = "So this is what I said about the quarterly plan.",
        .formatId = "email",
        .formatName = "Email",
        .hostApp = "com.example.Mail",
        .timestamp = Date{700000000.0 + i}};
}

// Everything the service needs, over a fresh temporary folder and a scripted stand-in.
class Fixture {
  public:
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "account-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        defaults = std::make_unique<PlistUserDefaults>(root_ / "config" / "bench.plist", clock_);
        cache = std::make_unique<CountingDefaults>(root_ / "support" / "Parlendo" / "account_cache.plist",
                                                   clock_);
        suite_ = std::make_unique<PlistUserDefaults>(root_ / "config" / "suite.plist", clock_);
        suite_->set(ProxyConfig::kBaseUrlKey, server.baseUrl());
        log_ = std::make_unique<PipelineLog>(*defaults, clock_, root_ / "support", std::string("bench"));
        // Log lines would be written to the same disk; keep the figures the synchronisation's own.
        defaults->set(PipelineLog::kEnabledKey, false);
        storage = std::make_unique<SharedStorage>(*defaults, root_ / "support", notifications_, clock_, *log_,
                                                  cache.get());
        storage->saveAuthState(true, "bench_user");
        config_ = std::make_unique<ProxyConfig>(suite_.get());
        client =
            std::make_unique<AccountAPIClient>(AccountAPIClient::Dependencies{.transport = transport_,
                                                                              .config = *config_,
                                                                              .deviceTokens = deviceTokens_,
                                                                              .storage = *storage,
                                                                              .sessionTokens = tokens_,
                                                                              .appInfo = appInfo_,
                                                                              .clock = clock_});
        sync = AccountSyncService::create({.client = *client,
                                           .storage = *storage,
                                           .log = *log_,
                                           .clock = clock_,
                                           .tasks = tasks_,
                                           .mainExecutor = main});
        // An account with settings of its own, so that no seed uploads run.
        client->updateSettings("email", {}, {});
    }
    ~Fixture() {
        tasks_.shutdown();
        // The account cache is saved on a writer thread, which must be done before its folder goes.
        sync.reset();
        client.reset();
        storage.reset();
        cache.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    void settle() {
        if (!main.pumpUntil([&] { return sync->isIdle() && main.pendingCount() == 0; },
                            std::chrono::minutes(5)))
            throw std::runtime_error("the synchronisation did not finish");
    }

    standin::StandinServer server{standin::Mode::scripted};
    ManualMainExecutor main;
    std::unique_ptr<PlistUserDefaults> defaults;
    std::unique_ptr<CountingDefaults> cache;
    std::unique_ptr<SharedStorage> storage;
    std::unique_ptr<AccountAPIClient> client;
    std::shared_ptr<AccountSyncService> sync;

  private:
    std::filesystem::path root_;
    SystemClock clock_;
    NotificationCenter notifications_;
    std::unique_ptr<PlistUserDefaults> suite_;
    std::unique_ptr<PipelineLog> log_;
    std::unique_ptr<ProxyConfig> config_;
    InMemorySecretStore secrets_;
    KeychainManager keychain_{secrets_};
    DeviceTokenSource deviceTokens_{keychain_};
    TokenProvider tokens_;
    AppInfo appInfo_{PropertyDictionary{{"CFBundleIdentifier", "com.tessaro.parlendo"},
                                        {"ClerkPublishableKey", "pk_test_bench"}}};
    CurlLibrary curl_;
    CurlTransport transport_{curl_, AccountAPIClient::kTransportLimits};
    TaskRunner tasks_;
};

// The queue that saving the clips leaves, taken back out of the storage.
std::vector<PendingAccountHistoryMutation> queuedClips(SharedStorage& storage, int count) {
    std::vector<TranscriptionEntry> clips;
    for (int i = 0; i < count; ++i) clips.push_back(makeClip(i));
    storage.enqueueHistoryUpserts(clips);
    return storage.loadPendingHistoryMutations();
}

void BM_FlushQueuedUpserts(benchmark::State& state) {
    const int clips = static_cast<int>(state.range(0));
    Fixture fixture;
    fixture.sync->refreshBootstrapNow("bench");  // a cached snapshot for the updaters; import done
    fixture.settle();
    const std::vector<PendingAccountHistoryMutation> queue = queuedClips(*fixture.storage, clips);
    std::int64_t writes = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.storage->savePendingHistoryMutations(queue);
        const std::int64_t writesBefore = fixture.cache->queueWrites, bytesBefore = fixture.cache->queueBytes;
        state.ResumeTiming();
        fixture.sync->flushPendingHistoryMutationsIfSignedIn("bench");
        fixture.settle();
        state.PauseTiming();
        writes += fixture.cache->queueWrites - writesBefore;
        bytes += fixture.cache->queueBytes - bytesBefore;
        if (!fixture.storage->loadPendingHistoryMutations().empty())
            state.SkipWithError("the queue was not drained");
        state.ResumeTiming();
    }
    const double uploaded = static_cast<double>(state.iterations()) * clips;
    state.counters["perClip"] =
        benchmark::Counter(uploaded, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["queueWritesPerClip"] = static_cast<double>(writes) / uploaded;
    state.counters["queueBytesPerClip"] = static_cast<double>(bytes) / uploaded;
}
BENCHMARK(BM_FlushQueuedUpserts)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// An account of 1000 history entries and 500 custom words on the stand-in.
void fillAccount(Fixture& fixture) {
    for (const PendingAccountHistoryMutation& queued : queuedClips(*fixture.storage, 1000)) {
        fixture.client->createHistoryEntry(*queued.entry);
    }
    fixture.storage->savePendingHistoryMutations({});
    std::vector<AccountCustomWordSnapshot> words;
    for (int i = 0; i < 500; ++i) {
        words.push_back(
            {.id = Uuid::random().lower(), .original = "word" + std::to_string(i), .replacement = "Word"});
    }
    fixture.client->replaceCustomWords(words);
}

void BM_SettingsChange(benchmark::State& state) {
    Fixture fixture;
    if (state.range(0) != 0) {
        fillAccount(fixture);
        fixture.sync->refreshBootstrapNow("bench");
        fixture.settle();
        queuedClips(*fixture.storage, 1000);
    }
    bool email = false;
    for (auto _ : state) fixture.storage->setDefaultFormatId((email = !email) ? "email" : "text");
}
BENCHMARK(BM_SettingsChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ApplyBootstrap(benchmark::State& state) {
    Fixture fixture;
    fillAccount(fixture);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.sync->refreshBootstrapNow("bench"));
        fixture.settle();
    }
}
BENCHMARK(BM_ApplyBootstrap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeBootstrap(benchmark::State& state) {
    Fixture fixture;
    fillAccount(fixture);
    const AccountBootstrapSnapshot snapshot = fixture.client->fetchBootstrap();
    // The stand-in's reply is not recorded: the same body is written here from what was read.
    json::Json reply = json::Json::object();
    reply["userId"] = snapshot.userId;
    reply["settings"] = json::Json{{"defaultFormatId", snapshot.settings.defaultFormatId}};
    reply["customWords"] = json::Json::array();
    for (const AccountCustomWordSnapshot& word : snapshot.customWords) {
        reply["customWords"].push_back(json::parse(accountwire::encodeCustomWordsUpdate({word}))["words"][0]);
    }
    reply["history"] = json::Json::array();
    for (const AccountHistoryEntrySnapshot& entry : snapshot.history) {
        reply["history"].push_back(json::parse(accountwire::encodeHistoryEntryCreate(entry)));
    }
    const std::string text = *json::encode(reply);
    for (auto _ : state) benchmark::DoNotOptimize(accountwire::decodeBootstrap(text, Date{}));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeBootstrap)->Unit(benchmark::kMillisecond);

void BM_SaveBootstrapSnapshot(benchmark::State& state) {
    Fixture fixture;
    fillAccount(fixture);
    const AccountBootstrapSnapshot snapshot = fixture.client->fetchBootstrap();
    for (auto _ : state) fixture.storage->saveBootstrapSnapshot(snapshot);
}
BENCHMARK(BM_SaveBootstrapSnapshot)->Unit(benchmark::kMillisecond);

void BM_ImportLocalHistory(benchmark::State& state) {
    const int clips = static_cast<int>(state.range(0));
    Fixture fixture;
    for (int i = 0; i < clips; ++i) fixture.storage->addHistoryEntry(makeClip(i));
    int user = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.storage->savePendingHistoryMutations({});
        // A new user each time, so that the import runs; the queue is left for the next round.
        fixture.storage->saveAuthState(false, "bench_user_" + std::to_string(++user));
        state.ResumeTiming();
        fixture.storage->saveAuthState(true, "bench_user_" + std::to_string(user));
        fixture.sync->refreshBootstrapNow("bench");
        state.PauseTiming();
        fixture.storage->saveAuthState(false, "bench_user_" + std::to_string(user));  // no flush runs
        fixture.settle();
        state.ResumeTiming();
    }
    state.counters["perClip"] = benchmark::Counter(static_cast<double>(state.iterations()) * clips,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImportLocalHistory)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace parlendo
