// The orchestrator's stop of a scripted recording against the stand-in server, for one minute and
// for the longest dictation (1800 s): from the stop call to the finalize request fully received by
// the server (the benchmark's time), and the stop's total. The microphone is scripted and the
// secrets are in memory, so neither a sound stream's teardown nor a keyring read is in these
// times: the program's own stop, from Alt+Space to the finalize request, is measured by
// tools/measure.sh beside its floor. The stand-in runs as a separate process so that
// the memory figures are this program's own, each for the first dictation of the process
// ("...First") and the most of the later ones ("...Later"): "stopPeakMB" is how far the resident
// peak from the stop to its end rose above the resident size before the first dictation, so the
// samples and whatever earlier dictations left resident included; "recordingMB" the same for the
// recording itself; "stopHeapMB" the most
// heap in use by this program's operator new during the stop beyond what it held at the stop.
// The stop sends the samples as they are encoded, so it should need little beyond them:
// "stopPeakMB" at most 1.1 x "samplesMB" whatever came before.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "HeapCounter.h"
#include "diagnostics/PipelineLog.h"
#include "pipeline/AudioCaptureService.h"
#include "pipeline/HybridTranscriptionService.h"
#include "platform/AppInfo.h"
#include "platform/fake/InMemorySecretStore.h"
#include "platform/fake/ScriptedAudioInput.h"
#include "platform/linux/PlistUserDefaults.h"
#include "realtime/RealtimeDictationV2Client.h"
#include "services/ProxyClient.h"
#include "services/ProxyConfig.h"
#include "services/SessionTokenProvider.h"
#include "services/curl/CurlTransport.h"
#include "storage/DeviceTokenSource.h"
#include "storage/KeychainManager.h"
#include "storage/SharedStorage.h"
#include "support/NotificationCenter.h"

extern char** environ;

namespace parlendo {
namespace {

// The resident peak since the last reset, in bytes (VmHWM; writing "5" to clear_refs resets it).
void resetResidentPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
// A "Vm..." line of /proc/self/status in bytes: "VmHWM" the resident peak, "VmRSS" the resident now.
double statusBytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field) && line[field.size()] == ':')
            return std::stod(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// parlendo-standin in scripted mode, logging every request as it is received; notes the moment
// the newest finalize request arrived.
class StandinProcess {
  public:
    StandinProcess() {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        const char* argv[] = {PARLENDO_STANDIN, "--mode", "scripted", "--log-level", "debug", nullptr};
        const int spawned =
            posix_spawn(&pid_, PARLENDO_STANDIN, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        if (spawned != 0) throw std::runtime_error("cannot start " PARLENDO_STANDIN);
        out_ = fdopen(out[0], "r");
        err_ = fdopen(err[0], "r");
        char line[256] = {};
        if (std::fgets(line, sizeof line, out_) == nullptr)
            throw std::runtime_error("the stand-in did not start");
        std::string text(line);
        baseUrl_ = text.substr(text.find("http://"));
        while (!baseUrl_.empty() && std::isspace(static_cast<unsigned char>(baseUrl_.back())))
            baseUrl_.pop_back();
        reader_ = std::thread([this] { readLog(); });
    }
    ~StandinProcess() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        reader_.join();
        std::fclose(out_);
        std::fclose(err_);
    }

    const std::string& baseUrl() const { return baseUrl_; }
    int finalizeCount() const { return finalizes_.load(); }
    std::chrono::steady_clock::time_point lastFinalize() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(lastFinalize_.load()));
    }

  private:
    void readLog() {
        char* line = nullptr;
        std::size_t capacity = 0;
        while (getline(&line, &capacity, err_) != -1) {
            const std::string_view text(line);
            // The request as received; its answer is logged later as "POST <target> -> <status>".
            if (!text.starts_with("POST ") || !text.ends_with("/finalize\n")) continue;
            lastFinalize_ = std::chrono::steady_clock::now().time_since_epoch().count();
            ++finalizes_;
        }
        std::free(line);
    }

    pid_t pid_ = 0;
    FILE* out_ = nullptr;
    FILE* err_ = nullptr;
    std::string baseUrl_;
    std::thread reader_;
    std::atomic<int> finalizes_{0};
    std::atomic<std::chrono::steady_clock::rep> lastFinalize_{0};
};

// The orchestrator over the real clients, with storage and log in a temporary folder.
struct StopPath {
    StandinProcess standin;
    BenchRequestLayer layer{"stop-path", standin.baseUrl()};
    ScriptedAudioInput microphone;
    HybridTranscriptionService service{
        layer.proxy,
        layer.storage,
        layer.log,
        layer.clock,
        layer.appInfo.bundleIdentifier(),
        std::make_unique<AudioCaptureService>(microphone, layer.log, layer.appInfo.bundleIdentifier()),
        std::make_unique<RealtimeDictationV2Client>(layer.proxy, layer.config, layer.log, layer.webSockets)};
};

void BM_ScriptedStopToFinalizeReceived(benchmark::State& state) {
    const std::size_t seconds = static_cast<std::size_t>(state.range(0));
    StopPath path;
    std::vector<float> second(16'000);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<float>(0.4 * std::sin(static_cast<double>(i) * 2 * M_PI * 220.0 / 16'000.0));

    // The first dictation of the process, and the most of any later one.
    std::array<double, 2> peakHeap{};
    std::array<double, 2> stopGrowth{};
    std::array<double, 2> recordingGrowth{};
    double totalMs = 0;
    int iteration = 0;
    const double startRss = statusBytes("VmRSS");
    for (auto _ : state) {
        const std::size_t later = iteration++ == 0 ? 0 : 1;
        resetResidentPeak();
        path.service.startTranscription(Structure::text);
        for (std::size_t s = 0; s < seconds; ++s) path.microphone.deliverMono(second);
        recordingGrowth[later] = std::max(recordingGrowth[later], statusBytes("VmHWM") - startRss);

        const int finalizesBefore = path.standin.finalizeCount();
        const std::size_t heapBefore = heapcounter::resetPeak();
        resetResidentPeak();
        const auto stopped = std::chrono::steady_clock::now();
        const HybridTranscriptionResult result = path.service.stopTranscription(Structure::text);
        const auto finished = std::chrono::steady_clock::now();
        if (result.method != "railway+gemini") {
            state.SkipWithError("the stop did not go through the batch session");
            break;
        }
        // The server's log line may still be in the pipe.
        while (path.standin.finalizeCount() == finalizesBefore) std::this_thread::yield();
        state.SetIterationTime(std::chrono::duration<double>(path.standin.lastFinalize() - stopped).count());
        totalMs += std::chrono::duration<double, std::milli>(finished - stopped).count();
        peakHeap[later] =
            std::max(peakHeap[later], static_cast<double>(heapcounter::peak.load() - heapBefore));
        stopGrowth[later] = std::max(stopGrowth[later], statusBytes("VmHWM") - startRss);
    }
    const double samplesBytes = static_cast<double>(seconds * 16'000 * sizeof(float));
    state.counters["stopTotalMs"] = totalMs / static_cast<double>(state.iterations());
    state.counters["samplesMB"] = samplesBytes / 1e6;
    for (const std::size_t later : {0, 1}) {
        const std::string when = later == 0 ? "First" : "Later";
        state.counters["recordingMB" + when] = recordingGrowth[later] / 1e6;
        state.counters["stopPeakMB" + when] = stopGrowth[later] / 1e6;
        state.counters["stopHeapMB" + when] = peakHeap[later] / 1e6;
    }
}
BENCHMARK(BM_ScriptedStopToFinalizeReceived)->Arg(60)->Arg(1800)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace parlendo
