// The account synchronisation against the in-process stand-in on loopback, with the storage's
// settings and account cache as real property-list files, laid out as the program lays them out.
//
// BM_FlushQueuedUpserts/N uploads N queued clips in one flush. The flush writes down how far it
// got once a second (less often when writing it takes long) or after 256 clips, and at its end;
// the counter reports the bytes the queue's file grew by per clip. The time per clip should not grow with N.
//
// BM_FlushLongQueue/N uploads N queued clips (1,000 to 50,000: a user long offline) in one flush to
// the stand-in in a process of its own, so that the heap counted is this program's: "queueMB" in
// use with the queue loaded, "peakMB" the most in use during the flush. BM_UploadsAlone/N makes the
// same N uploads straight through the client, with no queue: the flush should stay within 1.5x of
// it per clip, and its peak within 1.5x of queueMB.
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
//
// BM_SignInImport/N: a first sign-in with a local history of N clips the account lacks, as the
// program makes it: a refresh from the sign-in state and one from the sign-in sheet at once, to
// a stand-in in a process of its own, up to the first upload. "records" counts the changes queued
// by then and by an import still running (each clip once should be),
// "queueFileMB" is the queue's file at the first upload, "firstUploadS" the time from the sign-in
// to that upload, and "peakMB" the most heap in use until then.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HeapCounter.h"
#include "account/AccountAPIClient.h"
#include "account/AccountSyncService.h"
#include "account/AccountWireFormat.h"
#include "diagnostics/PipelineLog.h"
#include "platform/AppInfo.h"
#include "platform/FileSystem.h"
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

extern char** environ;

namespace parlendo {
namespace {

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

// parlendo-standin in scripted mode, in a process of its own.
class StandinProcess {
  public:
    StandinProcess() {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* argv[] = {PARLENDO_STANDIN, "--mode", "scripted", nullptr};
        const int spawned =
            posix_spawn(&pid_, PARLENDO_STANDIN, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) throw std::runtime_error("cannot start " PARLENDO_STANDIN);
        out_ = fdopen(out[0], "r");
        char line[256] = {};
        if (std::fgets(line, sizeof line, out_) == nullptr) throw std::runtime_error("no stand-in");
        const std::string text(line);
        baseUrl_ = text.substr(text.find("http://"));
        while (!baseUrl_.empty() && std::isspace(static_cast<unsigned char>(baseUrl_.back())))
            baseUrl_.pop_back();
    }
    ~StandinProcess() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        std::fclose(out_);
    }
    const std::string& baseUrl() const { return baseUrl_; }

  private:
    pid_t pid_ = 0;
    FILE* out_ = nullptr;
    std::string baseUrl_;
};

// The transport of the client, noting when the first clip upload is answered and what the
// queue's file holds then.
class UploadWatch final : public HttpTransport {
  public:
    explicit UploadWatch(HttpTransport& inner) : inner_(inner) {}
    HttpResponse send(const HttpRequest& request, std::stop_token stop) override {
        HttpResponse response = inner_.send(request, std::move(stop));
        if (request.method == "POST" && !firstUpload_.load() && onFirstUpload) {
            onFirstUpload();
            firstUpload_ = true;
        }
        return response;
    }
    bool uploaded() const { return firstUpload_.load(); }
    std::function<void()> onFirstUpload;

  private:
    HttpTransport& inner_;
    std::atomic<bool> firstUpload_{false};
};

// Everything the service needs, over a fresh temporary folder and a scripted stand-in (the one in
// this process unless another one's address is given).
class Fixture {
  public:
    explicit Fixture(std::optional<std::string> baseUrl = std::nullopt) {
        std::string pattern = (std::filesystem::temp_directory_path() / "account-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        defaults = std::make_unique<PlistUserDefaults>(root_ / "config" / "bench.plist", clock_);
        cache = std::make_unique<PlistUserDefaults>(root_ / "support" / "Parlendo" / "account_cache.plist",
                                                    clock_, PlistUserDefaults::Saving::onWriterThread);
        suite_ = std::make_unique<PlistUserDefaults>(root_ / "config" / "suite.plist", clock_);
        suite_->set(ProxyConfig::kBaseUrlKey, baseUrl.value_or(server.baseUrl()));
        log_ = std::make_unique<PipelineLog>(*defaults, clock_, root_ / "support", std::string("bench"));
        // Log lines would be written to the same disk; keep the figures the synchronisation's own.
        defaults->set(PipelineLog::kEnabledKey, false);
        storage = std::make_unique<SharedStorage>(*defaults, root_ / "support", notifications_, clock_, *log_,
                                                  cache.get());
        storage->saveAuthState(true, "bench_user");
        config_ = std::make_unique<ProxyConfig>(suite_.get());
        client =
            std::make_unique<AccountAPIClient>(AccountAPIClient::Dependencies{.transport = watch,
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
    std::unique_ptr<PlistUserDefaults> cache;
    std::unique_ptr<SharedStorage> storage;
    std::unique_ptr<AccountAPIClient> client;
    std::shared_ptr<AccountSyncService> sync;

  private:
    CurlLibrary curl_;
    CurlTransport transport_{curl_, AccountAPIClient::kTransportLimits};

  public:
    UploadWatch watch{transport_};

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
    const std::filesystem::path queueFile =
        *fixture.storage->containerURL() / SharedStorage::kUploadQueueFileName;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.storage->savePendingHistoryMutations(queue);
        const std::int64_t bytesBefore = fs::stamp(queueFile).size;
        state.ResumeTiming();
        fixture.sync->flushPendingHistoryMutationsIfSignedIn("bench");
        fixture.settle();
        state.PauseTiming();
        bytes += std::max<std::int64_t>(0, fs::stamp(queueFile).size - bytesBefore);
        if (!fixture.storage->loadPendingHistoryMutations().empty())
            state.SkipWithError("the queue was not drained");
        state.ResumeTiming();
    }
    const double uploaded = static_cast<double>(state.iterations()) * clips;
    state.counters["perClip"] =
        benchmark::Counter(uploaded, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["queueBytesPerClip"] = static_cast<double>(bytes) / uploaded;
}
BENCHMARK(BM_FlushQueuedUpserts)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr double kMiB = 1024.0 * 1024.0;

// One flush each of a queue of a thousand clips, ten thousand and fifty thousand.
void longQueues(benchmark::internal::Benchmark* bench) {
    bench->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_FlushLongQueue(benchmark::State& state) {
    const int clips = static_cast<int>(state.range(0));
    StandinProcess standin;
    Fixture fixture(standin.baseUrl());
    fixture.sync->refreshBootstrapNow("bench");
    fixture.settle();
    double queueMB = 0, peakMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::vector<TranscriptionEntry> queued;
            for (int i = 0; i < clips; ++i) queued.push_back(makeClip(i));
            fixture.storage->enqueueHistoryUpserts(queued);
        }
        fixture.cache->synchronize();
        queueMB = static_cast<double>(heapcounter::resetPeak()) / kMiB;
        state.ResumeTiming();
        fixture.sync->flushPendingHistoryMutationsIfSignedIn("bench");
        fixture.settle();
        state.PauseTiming();
        peakMB = static_cast<double>(heapcounter::peak.load()) / kMiB;
        if (!fixture.storage->loadPendingHistoryMutations().empty())
            state.SkipWithError("the queue was not drained");
        state.ResumeTiming();
    }
    state.counters["perClip"] = benchmark::Counter(static_cast<double>(state.iterations()) * clips,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["queueMB"] = queueMB;
    state.counters["peakMB"] = peakMB;
}
BENCHMARK(BM_FlushLongQueue)->Apply(longQueues);

void BM_UploadsAlone(benchmark::State& state) {
    const int clips = static_cast<int>(state.range(0));
    StandinProcess standin;
    Fixture fixture(standin.baseUrl());
    std::vector<AccountHistoryEntrySnapshot> entries;
    for (const PendingAccountHistoryMutation& queued : queuedClips(*fixture.storage, clips))
        entries.push_back(*queued.entry);
    fixture.storage->savePendingHistoryMutations({});
    for (auto _ : state) {
        for (const AccountHistoryEntrySnapshot& entry : entries)
            benchmark::DoNotOptimize(fixture.client->createHistoryEntry(entry));
    }
    state.counters["perClip"] = benchmark::Counter(static_cast<double>(state.iterations()) * clips,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UploadsAlone)->Apply(longQueues);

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

void BM_SignInImport(benchmark::State& state) {
    const int clips = static_cast<int>(state.range(0));
    StandinProcess standin;
    Fixture fixture(standin.baseUrl());
    {
        std::vector<TranscriptionEntry> history;
        for (int i = clips - 1; i >= 0; --i) history.push_back(makeClip(i));  // newest first
        fs::writeAtomically(*fixture.storage->historyFileURL(), *TranscriptionEntry::encodeList(history));
    }
    const std::filesystem::path queueFile =
        *fixture.storage->containerURL() / SharedStorage::kUploadQueueFileName;
    double queueFileMB = 0, peakMB = 0, firstUploadS = 0;
    std::chrono::steady_clock::time_point signedIn;
    fixture.watch.onFirstUpload = [&] {
        firstUploadS = std::chrono::duration<double>(std::chrono::steady_clock::now() - signedIn).count();
        peakMB = static_cast<double>(heapcounter::peak.load()) / kMiB;
        queueFileMB = static_cast<double>(fs::stamp(queueFile).size) / kMiB;
    };
    const PendingHistoryQueue::Sequence before = fixture.storage->lastPendingHistorySequence();
    for (auto _ : state) {
        heapcounter::resetPeak();
        signedIn = std::chrono::steady_clock::now();
        fixture.sync->refreshBootstrapIfSignedIn("auth_state_changed");
        fixture.sync->refreshBootstrapNow("auth_completed_sign_in", AccountBootstrapRefresher::Completion());
        if (!fixture.main.pumpUntil([&] { return fixture.watch.uploaded(); }, std::chrono::minutes(10)))
            state.SkipWithError("nothing was uploaded");
        // Signed out but for the identifier: the flush ends at the next clip, and an import still
        // running goes on.
        fixture.storage->saveAuthState(false, "bench_user");
        fixture.settle();
    }
    state.counters["records"] = static_cast<double>(fixture.storage->lastPendingHistorySequence() - before);
    state.counters["queueFileMB"] = queueFileMB;
    state.counters["firstUploadS"] = firstUploadS;
    state.counters["peakMB"] = peakMB;
}
BENCHMARK(BM_SignInImport)->Apply(longQueues);

}  // namespace
}  // namespace parlendo
